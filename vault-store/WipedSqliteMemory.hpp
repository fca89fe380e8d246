#pragma once

namespace orrindel {

// Has SQLite clear every block of memory before it frees it, so decrypted
// pages and row values released by a connection (its cache emptied at a
// lock, or the connection closed) do not stay behind in the heap; SQLCipher
// 3 clears only its own buffers. Takes effect once, before SQLite's first
// use in the process; later calls do nothing.
void wipeSqliteMemoryOnFree();

}  // namespace orrindel
