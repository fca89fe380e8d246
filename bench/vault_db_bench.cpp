// The encrypted vault database against the same work on a plain SQLite file:
// one code path (queue, migrations, row mapping, repositories); the only
// difference is the key pragma. Rounds interleaved, the plain file first in
// every other round; prints the medians.

#include "BenchRounds.hpp"

#include <vault-store/DatabaseKey.hpp>
#include <vault-store/EntityRepository.hpp>
#include <vault-store/VaultSchema.hpp>

#include <VaultCore/Crypto.hpp>

#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

// Insert loop, fetch check and choice of the updated row all use this count. It has to stay above
// 7, since the delete step names host-7, and the printed labels spell out 10k.
constexpr int hostCount = 10'000;
constexpr int rounds = 5;

// Milliseconds for each step of one round. The field order matters: medians() fills this struct by
// position.
struct Timings {
    double insertAll = 0;
    double fetchAll = 0;
    double updateOne = 0;
    double deleteOne = 0;
};

// Runs the work once on the calling thread. Asynchronous work has to wait for its future inside
// the callable, or the time would cover only the hand-over.
template <class Work>
double millisecondsOf(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The index alone decides the record, so both databases store identical rows: host(7) has the id
// "host-7", the label "Server 7" and the address "host-7.example.org".
HostRecord host(int index) {
    const auto id = "host-" + std::to_string(index);
    return HostRecord{id,
                      "vault",
                      "Server " + std::to_string(index),
                      ConnType::ssh,
                      id + ".example.org",
                      22,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      "",
                      {"prod", "web"},
                      index,
                      "2025-01-02T09:05:03.007Z",
                      "2025-01-02T09:05:03.007Z"};
}

// A null key selects the plain configuration. Removing the old file, opening and migrating happen
// before the first clock starts, so no figure includes them. The steps build on each other: fetch,
// update and delete need the rows inserted first.
Timings runRound(const std::filesystem::path& path, const SecureBytes* key) {
    std::filesystem::remove(path);
    auto queue = DatabaseQueue::open(path, key != nullptr ? keyedConfiguration(*key) : DatabaseConfiguration{});
    vaultMigrator().migrate(*queue);
    const EntityRepository<HostRecord> hosts(queue, systemVaultClock());

    Timings t;
    t.insertAll = millisecondsOf([&] {
        // The vault row goes in first, as every host refers to it by the id "vault". All 10,001
        // inserts share one write call.
        queue->write([](Connection& db) {
            insertRecord(db, VaultRecord{"vault", "Bench", VaultColor::blue, 0, "t", "t"});
            for (int i = 0; i < hostCount; ++i) insertRecord(db, host(i));
        });
    });
    t.fetchAll = millisecondsOf([&] {
        // A wrong row count ends the process, so a fetch that came back short never yields a
        // figure.
        if (hosts.fetchAll(asio::use_future).get().size() != hostCount) std::abort();
    });
    t.updateOne = millisecondsOf([&] {
        // Rebuilt rather than read back, so no fetch is timed: host(5000) carries the same id as
        // the inserted row and differs only in its label.
        auto changed = host(hostCount / 2);
        changed.label = "Renamed";
        hosts.update(changed, asio::use_future).get();
    });
    // A different row from the updated host-5000.
    t.deleteOne = millisecondsOf([&] { hosts.remove("host-7", asio::use_future).get(); });
    return t;
}

// Each field gets its own median, so the four results may come from different rounds.
Timings medians(const std::vector<Timings>& all) {
    auto pick = [&](double Timings::*field) {
        std::vector<double> values;
        for (const auto& t : all) values.push_back(t.*field);
        return bench::median(values);
    };
    return {pick(&Timings::insertAll), pick(&Timings::fetchAll), pick(&Timings::updateOne), pick(&Timings::deleteOne)};
}

// Twelve digits plus " ms" fill the 15 characters of the heading's columns.
void report(const char* name, double ours, double reference) {
    std::printf("%-22s %12.3f ms %12.3f ms\n", name, ours, reference);
}

void ratioLine(const char* name, double ours, double reference) {
    bench::printRatio(name, ours, reference, "ms", bench::Better::lower, 3);
}

}  // namespace

int main() {
    // mkdtemp overwrites the X characters in place, so the string must be writable and is read
    // again afterwards for the folder's path.
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "vault-db-bench-XXXXXX").string();
    if (mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder(folderTemplate);
    const SecureBytes key = Crypto::randomKey(32);

    std::vector<Timings> encrypted;
    std::vector<Timings> plain;
    // The round number is ignored: each round starts from a new file.
    bench::interleave(
        rounds, [&](int) { encrypted.push_back(runRound(folder / "encrypted.db", &key)); },
        [&](int) { plain.push_back(runRound(folder / "plain.db", nullptr)); });
    std::filesystem::remove_all(folder);

    const auto ours = medians(encrypted);
    const auto reference = medians(plain);
    std::printf("vault database: %d hosts, median of %d rounds\n", hostCount, rounds);
    std::printf("%-22s %15s %15s\n", "", "SQLCipher", "plain SQLite");
    report("insert 10k (one txn)", ours.insertAll, reference.insertAll);
    report("fetch all 10k", ours.fetchAll, reference.fetchAll);
    report("update one", ours.updateOne, reference.updateOne);
    report("delete one + tombstone", ours.deleteOne, reference.deleteOne);
    ratioLine("db-insert-10k", ours.insertAll, reference.insertAll);
    ratioLine("db-fetch-10k", ours.fetchAll, reference.fetchAll);
    ratioLine("db-update-one", ours.updateOne, reference.updateOne);
    ratioLine("db-delete-one", ours.deleteOne, reference.deleteOne);
    return 0;
}
