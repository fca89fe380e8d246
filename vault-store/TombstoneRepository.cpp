/*
 * Records a deletion in one statement; REPLACE relies on (entity, id) being the table's key.
 */
#include <vault-store/TombstoneRepository.hpp>

#include <string>

namespace orrindel {

void writeTombstone(Connection& db, std::string_view entity, std::string_view id, std::string_view deletedAt) {
    db.execute("INSERT OR REPLACE INTO tombstone (entity, id, deleted_at)\nVALUES (?, ?, ?)", {entity, id, deletedAt});
}

}  // namespace orrindel
