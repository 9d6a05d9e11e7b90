// Delete and Change: the numbered list of entries, the choice of one by its
// record number, the confirmation, then the blanking of the record in place
// or the editor in change mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_record.h"

namespace harrow {

struct Catalog;

extern const std::string_view kSelectionHeader;

std::string SelectionLine(int32_t recordNumber, const CatalogRecord& record);

// How an answer at "Delete which one?" or "Change which one?" is taken.
enum class ChoiceKind { kAskAgain, kQuit, kRedrawList, kRecord };
struct Choice {
  ChoiceKind kind = ChoiceKind::kAskAgain;
  int32_t recordNumber = 0;  // for kRecord
};
Choice JudgeChoice(std::string_view answer, float recordCount);

// Entered with the catalog open and EditMode "D" or "C".
void ChooseEntry(Catalog& catalog);
// Delete or Change from the menu (EditMode "D" or "C"): opens the catalog
// as the views do, then ChooseEntry.
void DeleteOrChangeEntry(Catalog& catalog);

}  // namespace harrow
