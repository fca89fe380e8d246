/*
 * Shared helpers for tests of the forwarding pane: record builders with loopback defaults, and a
 * fixture that seeds one vault, points the recording service at the database and builds the pane
 * over both. The pane's failure callback and two of its model's signals become plain counters, so
 * a test notes a counter, acts, and waits for it to rise. SetUp has to run before a pane is made,
 * because the pane works on the database and service prepared there.
 */
#pragma once

#include "KeySheetTestSupport.hpp"
#include "MainWindowTestSupport.hpp"

#include <app/forwarding/ForwardingView.hpp>
#include <app/forwarding/ForwardingViewPane.hpp>
#include <app/forwarding/ForwardingViewRows.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {

inline HostRecord forwardingHost(std::string id, std::string label, ConnType type = ConnType::ssh) {
    HostRecord host;
    host.id = std::move(id);
    // The id of the vault row that SetUp inserts, so these hosts belong to it.
    host.vaultId = "V";
    host.label = std::move(label);
    host.connType = type;
    host.address = "127.0.0.1";
    host.port = 22;
    return host;
}

inline ForwardingRuleRecord forwardingRule(std::string id, std::string hostID, ForwardingType type,
                                           std::int64_t bindPort, std::optional<std::string> destAddr = std::nullopt,
                                           std::optional<std::int64_t> destPort = std::nullopt,
                                           bool enabled = false) {
    ForwardingRuleRecord rule;
    rule.id = std::move(id);
    rule.hostId = std::move(hostID);
    rule.type = type;
    rule.bindAddr = "127.0.0.1";
    rule.bindPort = bindPort;
    rule.destAddr = std::move(destAddr);
    rule.destPort = destPort;
    rule.enabled = enabled;
    return rule;
}

// A real vault on disk with one vault row, the forwarding service over it
// (its reconciles counted) and the pane, shown and loaded.
class ForwardingPaneFixture : public KeySheetFixture {
protected:
    void SetUp() override {
        KeySheetFixture::SetUp();
        insert(VaultRecord{"V", "Vault", VaultColor::teal, 0, "", ""});
        service.setDatabase(database);
    }

    std::unique_ptr<ForwardingViewPane> makePane() {
        auto pane = std::make_unique<ForwardingViewPane>(
            database, service, [this] { ++writeFailures; }, theme);
        // Connected before the pane is shown, so the first load is counted too. The lambdas
        // capture the fixture, which must therefore outlive the pane.
        QObject::connect(&pane->model(), &ForwardingView::listsChanged, [this] { ++loads; });
        QObject::connect(&pane->model(), &ForwardingView::countersChanged, [this] { ++counterAnswers; });
        pane->resize(760, 420);
        return pane;
    }

    std::unique_ptr<ForwardingViewPane> open() {
        auto pane = makePane();
        // Read before showing, or a load that ends inside showActive would leave the wait without
        // a rise to see.
        const int before = loads;
        showActive(*pane);
        EXPECT_TRUE(waitFor([&] { return loads > before; }));
        return pane;
    }

    // Waits for the next reload of the pane's lists.
    bool waitForLoad(int before) { return waitFor([&] { return loads > before; }); }

    // The store refuses every write of forwarding rules from now on.
    void refuseRuleWrites() {
        // An SQLite trigger names a single event, hence three of them. Their names are fixed, so a
        // second call in the same test would fail.
        for (const char* action : {"INSERT", "UPDATE", "DELETE"}) {
            sql(std::string("CREATE TRIGGER refuse_rule_") + action + " BEFORE " + action +
                " ON forwarding_rule BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
    }

    std::optional<ForwardingRuleRecord> stored(const std::string& id) {
        for (const ForwardingRuleRecord& rule : all<ForwardingRuleRecord>()) {
            if (rule.id == id) return rule;
        }
        return std::nullopt;
    }

    RecordingForwardingService service;
    int writeFailures = 0;
    int loads = 0;
    int counterAnswers = 0;
};

}  // namespace orrindel::test
