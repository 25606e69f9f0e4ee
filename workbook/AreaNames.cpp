/*
 * Appends entries numbered from 1, a count Clear leaves running.
 */
#include "AreaNames.h"

TAreaName& TAreaNames::Add() {
    auto item = std::make_unique<TAreaName>();
    item->AreaName = "Area" + std::to_string(++nextId_);
    items_.push_back(std::move(item));
    return *items_.back();
}
