#pragma once
// Looks for texts in everything a data folder holds: every file's bytes and name (the
// database, its write-ahead log, body files, the kept writes), the texts of a JSON file as
// they read (a JSON text or base64 in them too: the kept writes hold bodies so), every
// value of every table and column of each SQLite database in it (the full-text tables and
// their inner tables too), and the terms of each full-text index. For checking that no
// form of a secret is stored anywhere.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::testing {

//! A place where one of the texts looked for stands.
struct DataFolderFind {
  std::string where;  //!< "file responses/ab.bin", "corvanite.db history_entries.url", "corvanite.db history_fts term"
  std::string text;   //!< the text found there
};

//! Every place in `folder` where one of `texts` stands (empty texts are not looked for). A
//! full-text term counts when it is a word of 8 or more letters and digits of one of the
//! texts, in lower case: the index keeps words, not whole texts.
std::vector<DataFolderFind> find_in_data_folder(const std::filesystem::path& folder, const std::vector<std::string>& texts);

//! Success when none of `texts` stands anywhere in `folder` (find_in_data_folder); the
//! failure lists each place.
::testing::AssertionResult data_folder_holds_none(const std::filesystem::path& folder, const std::vector<std::string>& texts);

}  // namespace corvanite::testing
