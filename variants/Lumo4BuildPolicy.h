#pragma once
// What the module's two builds do differently. Both builds compile the same
// sources; each difference is one named field of this object, read where the
// behaviour is decided. Commands get the policy from their factory and pass
// it to whatever they create, so no code asks which build it is in.

#include <string>

struct TLumo4BuildPolicy {
    // "first" or "second"; for messages and traces only, never for choices.
    std::string Name;
};

// The two policies, available to both builds and to the tests.
const TLumo4BuildPolicy& FirstBuildPolicy();
const TLumo4BuildPolicy& SecondBuildPolicy();

// The policy of the build this module was linked as. Defined once per build
// by that build's own object (FirstBuild.cpp or SecondBuild.cpp).
const TLumo4BuildPolicy& Lumo4BuildPolicy();
