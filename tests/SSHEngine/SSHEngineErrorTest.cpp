/*
 * Pins the text and the equality of SSH error values. One test walks a table that pairs errors
 * built by the factory functions with their full sentences, and checks that userMessage() and
 * what() both give that text. The other compares pairs of errors, which are equal only when both
 * the case and the value it carries agree.
 */
#include <SSHEngine/SSHEngineError.hpp>

#include <gtest/gtest.h>

#include <string>

namespace orrindel {
namespace {

TEST(SSHEngineErrorTest, EveryCaseHasItsFixedSentence)
{
    // The method name is matched with case: "key" selects the authorized_keys sentence, while
    // "Key" gets the same one as "password". The text given to protocolError goes in unaltered
    // before the final full stop, so "ends." comes out as "ends..".
    const struct {
        SSHEngineError error;
        std::string sentence;
    } cases[] = {
        {SSHEngineError::authFailed("key"),
         "Authentication failed. The server rejected the key \u2014 check the username and that this exact key is "
         "in the server\u2019s ~/.ssh/authorized_keys."},
        {SSHEngineError::authFailed("password"), "Authentication failed \u2014 check the username and password."},
        {SSHEngineError::authFailed("Key"), "Authentication failed \u2014 check the username and password."},
        {SSHEngineError::tunnelBindFailed(8080), "Couldn\u2019t bind local port 8080."},
        {SSHEngineError::protocolError("not connected"), "SSH protocol error: not connected."},
        {SSHEngineError::protocolError(""), "SSH protocol error: ."},
        {SSHEngineError::protocolError("ends."), "SSH protocol error: ends.."},
        {SSHEngineError::dnsFailure(), "Couldn\u2019t resolve the server\u2019s address."},
        {SSHEngineError::unreachable(), "The server is unreachable."},
        {SSHEngineError::timeout(), "The connection timed out."},
        {SSHEngineError::notConnected(), "Not connected to the server."},
        {SSHEngineError::hostKeyRejected(), "Host key verification was rejected."},
        {SSHEngineError::channelDenied(), "The server refused to open the channel."},
        {SSHEngineError::ptyRefused(), "The server refused to open a terminal (pty) for this login."},
        {SSHEngineError::shellRefused(), "The server refused to start a shell for this login."},
    };
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.userMessage(), sentence);
        // Compares characters; EXPECT_EQ on a char pointer would compare addresses.
        EXPECT_STREQ(error.what(), sentence.c_str());
    }
}

TEST(SSHEngineErrorTest, EqualWhenCaseAndValueAreEqual)
{
    EXPECT_EQ(SSHEngineError::timeout(), SSHEngineError::timeout());
    EXPECT_EQ(SSHEngineError::authFailed("key"), SSHEngineError::authFailed("key"));
    EXPECT_NE(SSHEngineError::authFailed("key"), SSHEngineError::authFailed("password"));
    EXPECT_NE(SSHEngineError::tunnelBindFailed(1), SSHEngineError::tunnelBindFailed(2));
    // An empty payload still leaves the case to tell the two apart.
    EXPECT_NE(SSHEngineError::protocolError(""), SSHEngineError::notConnected());
}

}  // namespace
}  // namespace orrindel
