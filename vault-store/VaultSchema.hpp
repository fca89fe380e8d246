#pragma once

#include <vault-store/DatabaseMigrator.hpp>

#include <span>
#include <string_view>

namespace orrindel {

// One step of the vault schema: a fixed list of statements.
struct SchemaMigration {
    std::string_view identifier;
    std::span<const std::string_view> statements;
};

// "v1" to "v5", in the order they must run.
std::span<const SchemaMigration> vaultSchemaMigrations();

// A migrator with the given schema steps registered (all of them by default).
DatabaseMigrator vaultMigrator(std::span<const SchemaMigration> migrations = vaultSchemaMigrations());

}  // namespace orrindel
