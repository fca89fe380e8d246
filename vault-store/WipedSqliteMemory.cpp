#include <vault-store/WipedSqliteMemory.hpp>

#include <sqlcipher/sqlite3.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orrindel {

namespace {

sqlite3_mem_methods system{};

void* wipedMalloc(int size) { return system.xMalloc(size); }

void wipedFree(void* block) {
    if (block == nullptr) return;
    sodium_memzero(block, static_cast<std::size_t>(system.xSize(block)));
    system.xFree(block);
}

// A moving realloc would free the old block unwiped: always copy.
void* wipedRealloc(void* block, int size) {
    if (block == nullptr) return system.xMalloc(size);
    void* moved = system.xMalloc(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, static_cast<std::size_t>(std::min(system.xSize(block), size)));
    wipedFree(block);
    return moved;
}

int wipedSize(void* block) { return system.xSize(block); }
int wipedRoundup(int size) { return system.xRoundup(size); }
int wipedInit(void* data) { return system.xInit(data); }
void wipedShutdown(void* data) { system.xShutdown(data); }

}  // namespace

void wipeSqliteMemoryOnFree() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &system) != SQLITE_OK || system.xMalloc == nullptr) return;
        // Without a bulk block to recycle, every cached page is a block of
        // its own and goes back through wipedFree when the cache lets it go.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        sqlite3_mem_methods wiped{wipedMalloc, wipedFree,   wipedRealloc,  wipedSize,
                                  wipedRoundup, wipedInit, wipedShutdown, system.pAppData};
        sqlite3_config(SQLITE_CONFIG_MALLOC, &wiped);
    });
}

}  // namespace orrindel
