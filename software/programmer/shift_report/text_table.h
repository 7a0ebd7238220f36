// Rows of text as a table whose columns line up.
#pragma once

#include <string>
#include <vector>

using table_row = std::vector<std::string>;

// One line per row, each column as wide as its widest cell in characters (UTF-8 counted by code
// point), the columns two spaces apart, the last one without padding.
std::string aligned_table(const std::vector<table_row>& rows);

// `text` fit to stand in a cell: a tab becomes a space, and every other control character
// (U+0000 to U+001F, U+007F to U+009F) a '?', so that no text from a log acts on the terminal or
// breaks the columns.
std::string cell_text(const std::string& text);
