#pragma once
// The error of an index outside a list: "List index out of bounds (<index>)".
// Every list of the platform and the module raises this one class.

#include <stdexcept>
#include <string>

class EListIndexError : public std::out_of_range {
public:
    explicit EListIndexError(long long index)
        : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}
};
