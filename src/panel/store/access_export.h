// Reading the table PRESET_DEFS of an Access preset database from the SQL
// that mdbtools writes for it (`mdb-export -I sqlite -q "'" FILE PRESET_DEFS`):
// INSERT statements of one or more rows each, all naming the same columns,
//   INSERT INTO `PRESET_DEFS` (`machine_type`, `Pass`, ...) VALUES ('W1',2,...), (...);
// texts in single quotes with a quote inside doubled, numbers unquoted, and
// NULL as the word NULL. An empty table gives no statement at all.
//
// The statements run in a scratch database of their own, into a table
// without column types, so that each value keeps the kind the export gave
// it: a NULL stays NULL, a text stays a text ('' and '0' included) and a
// number stays a number. Nothing but inserting into that table is allowed.
//
// The columns of a preset row are found by name without regard to letter
// case and in any order; a column the export lacks is NULL in every row, and
// columns that are no part of a preset row are skipped. Rows keep the order
// of the export. A number column takes a number, or a text that reads wholly
// as one (an empty text is NULL there); a text column takes a text. A value
// that does not fit its column (a text in offset_or_bitno, 2.5 in Pass, a
// number in machine_type) fails with its row and column named.
#pragma once

#include <string_view>
#include <vector>

#include "panel/store/store.h"

namespace panel::store {

// Whether the first bytes of a file (20 are enough) are those of an Access
// (Jet or ACE) database.
bool isAccessHeader(std::string_view firstBytes);

// Throws std::runtime_error when the text is no such export (it does not
// begin with an INSERT into PRESET_DEFS, a statement fails or does something
// else) or a value does not fit its column.
std::vector<PresetRow> presetRowsFromExport(std::string_view sql);

}  // namespace panel::store
