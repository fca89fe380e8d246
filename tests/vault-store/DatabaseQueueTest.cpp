/*
 * Exercises a queue that runs SQL on its own worker thread, against a real database file.
 * Synchronous calls return the closure's result or rethrow its error, while asynchronous ones
 * deliver both through a completion handler or a coroutine. The later tests cover setup at
 * opening, file permissions and the end of the queue's life, where promises fix the order of
 * events between threads so that the outcome doesn't depend on timing.
 */
#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/DatabaseQueue.hpp>

#include <asio/bind_executor.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orrindel {
namespace {

using test::await;

class DatabaseQueueTest : public ::testing::Test {
protected:
    // Opens the same file each time and creates the table only if it is missing. The creating
    // write happens after opening, so any configured preparations have already run by then.
    std::shared_ptr<DatabaseQueue> openQueue(DatabaseConfiguration configuration = {}) {
        auto queue = DatabaseQueue::open(dir_ / "plain.db", std::move(configuration));
        queue->write(
            [](Connection& db) { db.execute("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v TEXT)"); });
        return queue;
    }

    // The result can be dereferenced unchecked because count(*) always yields exactly one row,
    // even for an empty table.
    static std::int64_t rowCount(DatabaseQueue& queue) {
        return queue.read([](Connection& db) { return *db.fetchInteger("SELECT count(*) FROM t"); });
    }

    fixtures::TempDir dir_;
};

TEST_F(DatabaseQueueTest, WriteCommitsOrRollsBackEverythingAndRethrows) {
    auto queue = openQueue();
    EXPECT_EQ(queue->write([](Connection& db) {
        db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {1, "one"});
        return db.changes();
    }),
              1);

    // The insert of row 2 has succeeded by the time the closure throws, so only a rollback can
    // keep it out of the final count. The exception must arrive with its own type, not wrapped in
    // a DatabaseError.
    EXPECT_THROW(queue->write([](Connection& db) {
        db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {2, "two"});
        throw std::runtime_error("caller gave up");
    }),
                 std::runtime_error);
    // A failing statement after a successful one takes both back.
    EXPECT_THROW(queue->write([](Connection& db) {
        db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {3, "three"});
        db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {1, "duplicate"});
    }),
                 DatabaseError);

    // Only row 1 is left: row 2 went with the thrown exception and row 3 with the duplicate key
    // that followed it.
    EXPECT_EQ(rowCount(*queue), 1);
    // A transaction left open by either failure would show up here and affect later work on the
    // same connection.
    EXPECT_FALSE(queue->read([](Connection& db) { return db.inTransaction(); }));
}

TEST_F(DatabaseQueueTest, ErrorsCarrySqliteCodeAndMessage) {
    auto queue = openQueue();
    try {
        queue->read([](Connection& db) { db.execute("SELECT * FROM missing_table"); });
        FAIL() << "expected an error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), 1);  // SQLITE_ERROR
        EXPECT_NE(error.message().find("no such table: missing_table"), std::string::npos);
        EXPECT_EQ(error.sql(), "SELECT * FROM missing_table");
    }
    queue->write([](Connection& db) { db.execute("INSERT INTO t (id, v) VALUES (1, 'a')"); });
    try {
        queue->write([](Connection& db) { db.execute("INSERT INTO t (id, v) VALUES (1, 'b')"); });
        FAIL() << "expected an error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), 19);            // SQLITE_CONSTRAINT
        // SQLite keeps the primary code in the low byte of the extended one: 1555 is 6 * 256 + 19.
        EXPECT_EQ(error.extendedResultCode(), 1555);  // SQLITE_CONSTRAINT_PRIMARYKEY
    }
}

TEST_F(DatabaseQueueTest, ValuesAreBoundNeverSpliced) {
    auto queue = openQueue();
    // Contains a closing quote, a statement separator and a comment marker, so pasting it into the
    // SQL would change the statement. Bound as a value, it has to come back byte for byte with the
    // table intact.
    const std::string hostile = "x'); DROP TABLE t; --\"";
    queue->write([&](Connection& db) { db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {1, hostile}); });
    const auto stored = queue->read([](Connection& db) {
        std::string value;
        db.forEachRow("SELECT v FROM t WHERE id = ?", {1}, [&](const Row& row) { value = row.text(0); });
        return value;
    });
    EXPECT_EQ(stored, hostile);
    EXPECT_EQ(rowCount(*queue), 1);
}

// The thread ids are plain locals: the worker writes sqlThread before the completion is handed to
// io, and the test reads it only after run has returned.
TEST_F(DatabaseQueueTest, AsyncCallsRunSqlOnTheWorkerAndCompleteOnTheCallersExecutor) {
    auto queue = openQueue();
    asio::io_context io;
    const auto caller = std::this_thread::get_id();
    std::thread::id sqlThread;
    std::thread::id handlerThread;
    std::int64_t inserted = 0;

    queue->asyncWrite(
        [&](Connection& db) {
            sqlThread = std::this_thread::get_id();
            db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {7, "seven"});
            return db.changes();
        },
        asio::bind_executor(io, [&](std::exception_ptr error, std::int64_t changes) {
            EXPECT_FALSE(error);
            handlerThread = std::this_thread::get_id();
            inserted = changes;
        }));
    // run returns as soon as io has no outstanding work, so the pending write must count as work
    // on io until its handler has been called.
    io.run();

    EXPECT_EQ(inserted, 1);
    EXPECT_NE(sqlThread, caller);
    EXPECT_EQ(handlerThread, caller);
    EXPECT_EQ(rowCount(*queue), 1);
}

TEST_F(DatabaseQueueTest, AsyncFailuresReachTheAwaitingCoroutine) {
    auto queue = openQueue();
    // With use_awaitable the handler's exception_ptr is rethrown at the co_await, so the failure
    // leaves the coroutine as an ordinary exception.
    auto failingWrite = [&]() -> asio::awaitable<void> {
        co_await queue->asyncWrite(
            [](Connection& db) {
                db.execute("INSERT INTO t (id, v) VALUES (1, 'a')");
                db.execute("INSERT INTO t (id, v) VALUES (1, 'b')");
            },
            asio::use_awaitable);
    };
    EXPECT_THROW(await(failingWrite()), DatabaseError);
    // Zero rows, because the first insert was rolled back together with the duplicate.
    EXPECT_EQ(rowCount(*queue), 0);

    auto count = [&]() -> asio::awaitable<std::int64_t> {
        co_return co_await queue->asyncRead([](Connection& db) { return *db.fetchInteger("SELECT 41 + 1"); },
                                            asio::use_awaitable);
    };
    EXPECT_EQ(await(count()), 42);
}

TEST_F(DatabaseQueueTest, PreparationRunsOnceFirstThenForeignKeysAreOn) {
    int preparations = 0;
    std::int64_t foreignKeysDuringPreparation = -1;
    DatabaseConfiguration configuration;
    configuration.preparations.push_back([&](Connection& db) {
        ++preparations;
        foreignKeysDuringPreparation = *db.fetchInteger("PRAGMA foreign_keys");
    });
    auto queue = openQueue(std::move(configuration));
    // Further use of the open queue must not run the preparation again.
    for (int i = 0; i < 3; ++i) rowCount(*queue);

    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(foreignKeysDuringPreparation, 0);
    EXPECT_EQ(queue->read([](Connection& db) { return *db.fetchInteger("PRAGMA foreign_keys"); }), 1);
}

TEST_F(DatabaseQueueTest, AFailingPreparationFailsTheOpening) {
    DatabaseConfiguration configuration;
    configuration.preparations.push_back([](Connection& db) { db.execute("PRAGMA no_such_thing = (1"); });
    EXPECT_THROW(DatabaseQueue::open(dir_ / "plain.db", std::move(configuration)), DatabaseError);
}

TEST_F(DatabaseQueueTest, DatabaseAndJournalArePrivateWhateverTheUmask) {
    // A umask of 0 removes no permission bits, so the modes seen below are the ones the files were
    // really created with. The umask belongs to the whole process, hence the saved value that is
    // put back afterwards.
    const mode_t previous = ::umask(0);
    auto queue = openQueue();
    // The rollback journal is looked at from inside the transaction, after an insert has made
    // SQLite create it, because it is normally gone once the commit is done. If it can't be found
    // the result is 0, which fails the later comparison with 0600.
    const auto journalMode = queue->write([&](Connection& db) {
        db.execute("INSERT INTO t (id, v) VALUES (1, 'a')");
        struct stat journal {};
        return ::stat((dir_ / "plain.db-journal").c_str(), &journal) == 0 ? journal.st_mode & 0777 : 0;
    });
    ::umask(previous);

    struct stat database {};
    ASSERT_EQ(::stat((dir_ / "plain.db").c_str(), &database), 0);
    EXPECT_EQ(database.st_mode & 0777, 0600u);
    EXPECT_EQ(journalMode, 0600u);
}

TEST_F(DatabaseQueueTest, TheLastOwnerLettingGoOnTheWorkerEndsTheQueueAfterWhatIsQueued) {
    auto queue = openQueue();
    std::weak_ptr<DatabaseQueue> watch = queue;
    // The shared pointer is moved into the first operation below, so both calls have to go through
    // this reference.
    DatabaseQueue& raw = *queue;
    asio::io_context io;
    std::promise<void> bothQueued;
    std::vector<int> ran;
    // The first operation holds the queue's last reference: it is let go on
    // the worker, once the operation has run and is destroyed there. The
    // second, queued behind it, still runs and completes.
    raw.asyncWrite(
        [&ran, queued = bothQueued.get_future(), last = std::move(queue)](Connection& db) {
            // Keeps the first operation, and the reference it holds, alive until the second has
            // been queued. Without the wait the queue could be destroyed before raw is used again.
            queued.wait();
            db.execute("INSERT INTO t (id, v) VALUES (1, 'one')");
            ran.push_back(1);
        },
        asio::bind_executor(io, [](std::exception_ptr error) { EXPECT_FALSE(error); }));
    raw.asyncWrite(
        [&ran](Connection& db) {
            db.execute("INSERT INTO t (id, v) VALUES (2, 'two')");
            ran.push_back(2);
        },
        asio::bind_executor(io, [](std::exception_ptr error) { EXPECT_FALSE(error); }));
    bothQueued.set_value();
    // run returns the number of handlers it executed, so 2 means that both operations completed,
    // including the one queued behind the last owner.
    EXPECT_EQ(io.run(), 2u);
    // No owner is left by now, so the count below needs a newly opened queue on the same file.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(rowCount(*DatabaseQueue::open(dir_ / "plain.db")), 2);
}

// The worker left to end on its own still has work queued when the process
// is asked to end: the process waits for it rather than cutting it off.
TEST_F(DatabaseQueueTest, TheProcessEndsOnlyOnceAWorkerLeftToItselfHasRunWhatIsQueued) {
    // Forked as it stands, so that the child writes to this test's folder;
    // no thread runs here before the fork.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            auto queue = openQueue();
            DatabaseQueue& raw = *queue;
            asio::io_context neverRun;
            std::promise<void> secondStarted;
            std::promise<void> exiting;
            raw.asyncWrite([last = std::move(queue)](Connection&) {},
                           asio::bind_executor(neverRun, [](std::exception_ptr) {}));
            // Runs once the first operation, and with it the queue, has been
            // let go on the worker.
            raw.asyncWrite(
                [started = &secondStarted, exitCalled = exiting.get_future()](Connection& db) mutable {
                    // Reaching this point proves that the first operation has finished, so the
                    // main thread may now go on to exit.
                    started->set_value();
                    // Holds the insert back until the main thread is about to call std::exit. That
                    // call doesn't unwind the stack, so the promises and the io_context this
                    // worker still refers to are not destroyed under it.
                    exitCalled.wait();
                    db.execute("INSERT INTO t (id, v) VALUES (1, 'written while the process ends')");
                },
                asio::bind_executor(neverRun, [](std::exception_ptr) {}));
            secondStarted.get_future().wait();
            exiting.set_value();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Counted in the parent after the child has ended: the row is there only if the child's exit
    // waited for its worker to commit.
    EXPECT_EQ(rowCount(*DatabaseQueue::open(dir_ / "plain.db")), 1);
}

TEST_F(DatabaseQueueTest, SynchronousCallFromAnOperationOnTheQueueIsRefused) {
    auto queue = openQueue();
    // The inner read would wait for the worker that is busy running the outer write, and so for
    // itself. It throws a logic_error instead, which travels out through the outer write to the
    // caller.
    EXPECT_THROW(queue->write([&](Connection&) { rowCount(*queue); }), std::logic_error);
}

}  // namespace
}  // namespace orrindel
