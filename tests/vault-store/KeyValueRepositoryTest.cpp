/*
 * Stores and reads back values in the two key-value stores, settings and meta, as raw text and as
 * JSON. setEncoded and getDecoded work on the same stored text as set and get, so the tests write
 * in one form and read in the other to see the exact encoding or to plant text that cannot be
 * decoded.
 */
#include "VaultStoreTestSupport.hpp"

#include <VaultCore/DecodingError.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using test::await;
using test::awaitable;

class KeyValueRepositoryTest : public test::VaultTest {
protected:
    // A table name cannot be bound as a parameter, so it is joined into the statement.
    std::int64_t rows(const std::string& table) {
        return queue().read([&](Connection& c) { return *c.fetchInteger("SELECT count(*) FROM " + table); });
    }
};

TEST_F(KeyValueRepositoryTest, SetReplacesGetFindsAndRemoveForgets) {
    auto settings = db().settings();
    EXPECT_FALSE(await(settings.get("theme", awaitable)));
    EXPECT_FALSE(await(settings.getDecoded<int>("theme", awaitable)));

    // The value comes before the key. Both are strings, so swapped arguments would still compile.
    await(settings.set("dark", "theme", awaitable));
    await(settings.set("light", "theme", awaitable));
    EXPECT_EQ(await(settings.get("theme", awaitable)), "light");
    EXPECT_EQ(rows("app_setting"), 1);
    // The same key is absent from meta, so the two stores do not share entries.
    EXPECT_FALSE(await(db().meta().get("theme", awaitable)));

    await(settings.remove("theme", awaitable));
    await(settings.remove("never-set", awaitable));
    EXPECT_FALSE(await(settings.get("theme", awaitable)));
}

TEST_F(KeyValueRepositoryTest, EncodedValuesAreCompactJsonAndDecodeBack) {
    auto meta = db().meta();
    await(meta.setEncoded(std::string("a/b \"c\""), "text", awaitable));
    // The stored text includes the outer quotes of the JSON string; inner quotes are escaped, the
    // slash is not.
    EXPECT_EQ(await(meta.get("text", awaitable)), R"("a/b \"c\"")");
    EXPECT_EQ(await(meta.getDecoded<std::string>("text", awaitable)), "a/b \"c\"");

    using Layout = std::map<std::string, std::vector<int>>;
    const Layout layout{{"left", {1, 2}}, {"right", {}}};
    await(meta.setEncoded(layout, "layout", awaitable));
    EXPECT_EQ(await(meta.get("layout", awaitable)), R"({"left":[1,2],"right":[]})");
    EXPECT_EQ(await(meta.getDecoded<Layout>("layout", awaitable)), layout);
}

TEST_F(KeyValueRepositoryTest, UndecodableOrUnencodableValuesFail) {
    auto settings = db().settings();
    await(settings.set("not json", "broken", awaitable));
    await(settings.set("\"text\"", "text", awaitable));
    EXPECT_THROW(await(settings.getDecoded<std::string>("broken", awaitable)), DecodingError);
    // Valid JSON of the wrong type fails just as malformed text does.
    EXPECT_THROW(await(settings.getDecoded<int>("text", awaitable)), DecodingError);
    EXPECT_EQ(await(settings.get("broken", awaitable)), "not json");

    // JSON has no form for NaN, so one such element fails the whole vector and nothing is stored
    // under the key.
    EXPECT_THROW(await(settings.setEncoded(std::vector<double>{1.0, std::numeric_limits<double>::quiet_NaN()},
                                           "numbers", awaitable)),
                 EncodingError);
    EXPECT_FALSE(await(settings.get("numbers", awaitable)));
}

}  // namespace
}  // namespace orrindel
