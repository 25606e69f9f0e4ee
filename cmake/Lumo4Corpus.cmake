# The one setting through which tests and fuzzing find the corpus, the
# workbooks written by other office programs that the project does not hold:
# the cache variable LUMO4_CORPUS_DIR (the environment variable of the same
# name wins at run time). Its default is the shared material's corpus folder
# beside the project. A build writes the value it resolved into
# <build>/lumo4-corpus-dir, where the scripts read it.
get_filename_component(_lumo4_corpus "${CMAKE_CURRENT_LIST_DIR}/../../shared/corpus" ABSOLUTE)
set(LUMO4_CORPUS_DIR "${_lumo4_corpus}" CACHE PATH "The corpus of workbooks written by other programs")
file(WRITE "${CMAKE_BINARY_DIR}/lumo4-corpus-dir" "${LUMO4_CORPUS_DIR}\n")
