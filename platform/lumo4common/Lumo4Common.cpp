// The business library's operations live in the files of this folder; this
// unit keeps the package a library while it holds only interfaces.
#include "IImportExecutor.h"
