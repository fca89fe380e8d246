/*
 * Feeds reads to a TelnetHandler and checks that it returns the replies, puts the data into its
 * stream and ends that stream with the connection.
 */
#include <SSHEngine/telnet/TelnetHandler.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(TelnetHandlerTest, YieldsOneElementPerReadThatHeldData)
{
    auto output = AsyncStream<Bytes>::create();
    std::vector<Bytes> elements;
    bool ended = false;
    output->setSink([&](std::optional<Bytes> element) {
        if (element) {
            elements.push_back(*element);
        } else {
            ended = true;
        }
    });
    TelnetHandler handler(output);

    EXPECT_EQ(handler.received(Bytes{255, 251, 1}), (Bytes{255, 254, 1}));
    EXPECT_TRUE(elements.empty());

    // A command cut between two reads.
    EXPECT_EQ(handler.received(Bytes{'o', 'k', 255}), Bytes{});
    // The 255 kept from the previous read completes 255 251 3, so only 'z' is data.
    EXPECT_EQ(handler.received(Bytes{251, 3, 'z'}), (Bytes{255, 254, 3}));
    EXPECT_EQ(elements, (std::vector<Bytes>{{'o', 'k'}, {'z'}}));

    handler.connectionEnded();
    // A repeated end must be accepted.
    handler.connectionEnded();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(output->finished());
}

}  // namespace
}  // namespace orrindel
