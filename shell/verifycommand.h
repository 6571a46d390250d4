#pragma once
// "trelvane --verify": re-reads every picture of the store the program
// works on and compares its bytes with the hash recorded when it was stored
// (see data/picturehash.h). Prints each picture that no longer matches, by
// its number and its person's title, and a summary; pictures stored before
// hashes were kept get theirs recorded, and the summary says how many.

#include <QString>

namespace trelvane {

// Verifies the pictures in the data files of `folder` (or on the database
// server chosen before). 0 when every picture matches; 1 when one does not
// or the store cannot be read.
int verifyPicturesCommand(const QString &folder);

} // namespace trelvane
