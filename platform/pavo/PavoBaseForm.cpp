/*
 * Moves the extension handle into the form, which holds it until destroyed.
 */
#include "PavoBaseForm.h"

#include <utility>

TPavoBaseForm::TPavoBaseForm(ComPtr<IPavoExtension> ext, TComponent* owner) : TForm(owner), ext_(std::move(ext)) {}
