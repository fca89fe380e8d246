#pragma once

#include <SSHEngine/SSHStrand.hpp>
#include <SSHEngine/sftp/SFTPTransport.hpp>

#include <memory>

namespace orrindel {

class SSHChannel;

// Writes SFTP packets as ordinary data of an SSH channel. The channel stays
// its connection's: this holds it weakly.
class SFTPChannelTransport final : public SFTPTransport {
public:
    explicit SFTPChannelTransport(const std::shared_ptr<SSHChannel>& channel);

    asio::any_io_executor strand() const override { return strand_; }
    bool write(Bytes packet) override;

private:
    std::weak_ptr<SSHChannel> channel_;
    SSHStrand strand_;
};

}  // namespace orrindel
