// The store tests' SQLite VFS, built into the upgrade tests too: the kill
// test stops a child before each write, sync, truncate or delete SQLite makes.
#include "data/faultvfs_helper.cpp"
