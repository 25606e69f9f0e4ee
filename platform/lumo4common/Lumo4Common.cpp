// The business library's operations live in the files of this folder; this
// unit holds the interfaces every command needs.
#include "IImportExecutor.h"
#include "Lumo4Common.h"
