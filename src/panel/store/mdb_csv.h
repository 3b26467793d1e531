// Reading the table PRESET_DEFS of an Access preset database as the CSV text
// that mdbtools' mdb-export writes: a header line with the column names, one
// line per row, text fields in double quotes with a quote inside doubled,
// numbers unquoted, and NULL as an empty unquoted field.
//
// The columns of a preset row are found by name without regard to letter
// case and in any order; a column the text lacks is NULL in every row, and
// columns that are no part of a preset row are skipped. Rows keep the order
// of the text. A field that does not fit its column's type (a text in
// offset_or_bitno, 2.5 in Pass) fails with its line and column named.
#pragma once

#include <string_view>
#include <vector>

#include "store/store.h"

namespace panel::store {

// Whether the first bytes of a file (20 are enough) are those of an Access
// (Jet or ACE) database.
bool isAccessHeader(std::string_view firstBytes);

// Throws std::runtime_error on malformed text (an unterminated quote, a row
// with more fields than the header) or a field of the wrong type.
std::vector<PresetRow> presetRowsFromCsv(std::string_view csv);

}  // namespace panel::store
