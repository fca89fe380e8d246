/*
 * Checks the forwarding rule form first without any widget, then through the editor sheet that
 * fills it. The form tests cover reading a port, judging a form, and the two conversions between
 * form and stored record. The sheet tests type and click as a user would and collect each record
 * passed to the save callback in the fixture's list, so they can tell a save from a cancel. Both
 * halves rely on the same rule: what is typed stays text until a record is made.
 */
#include "ShellTestSupport.hpp"

#include <app/forwarding/ForwardingRuleEditor.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

// The table sits on both edges of the 64-bit range: 9223372036854775807 is read, one more is
// refused. Being a possible TCP port is not asked here, so 70000 and -1 are read as well.
TEST(ForwardingRuleFormTest, APortIsOneOptionalSignAndDigitsWithinSixtyFourBits) {
    struct Case {
        const char* text;
        // Empty means that the text is not a number the parser takes, which keeps it apart from a
        // typed 0.
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"22", 22},
        {"+22", 22},
        {"-1", -1},
        {"0", 0},
        {"00080", 80},
        {"70000", 70000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 22", std::nullopt},
        {"22 ", std::nullopt},
        {"2 2", std::nullopt},
        {"22a", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not an ASCII one
    };
    // The quotes in the message make leading and trailing blanks visible when a case fails.
    for (const Case& c : cases) EXPECT_EQ(parseRulePort(c.text), c.value) << '"' << c.text << '"';
}

// A form that is valid for every type, so a test can spoil one field and know that this field
// decides the result. The bind address and the enabled flag keep their defaults, which later
// checks build on.
ForwardingRuleForm validForm(ForwardingType type) {
    ForwardingRuleForm form;
    form.ruleID = "R";
    form.createdAt = "2024-01-02T03:04:05.006Z";
    form.hostID = "H";
    form.type = type;
    form.bindPort = "8080";
    form.destAddr = "db";
    form.destPort = "5432";
    return form;
}

TEST(ForwardingRuleFormTest, ValidNeedsAHostABindPortAndUnlessDynamicADestination) {
    struct Case {
        const char* name;
        ForwardingType type;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(ForwardingRuleForm&);
        bool valid;
    };
    const Case cases[] = {
        {"complete local", ForwardingType::local, [](ForwardingRuleForm&) {}, true},
        {"complete remote", ForwardingType::remote, [](ForwardingRuleForm&) {}, true},
        {"no host", ForwardingType::local, [](ForwardingRuleForm& f) { f.hostID.clear(); }, false},
        {"empty bind port", ForwardingType::local, [](ForwardingRuleForm& f) { f.bindPort.clear(); }, false},
        {"bind port with a space", ForwardingType::local, [](ForwardingRuleForm& f) { f.bindPort = "80 "; }, false},
        {"bind port a lone sign", ForwardingType::local, [](ForwardingRuleForm& f) { f.bindPort = "-"; }, false},
        {"bind port with letters", ForwardingType::local, [](ForwardingRuleForm& f) { f.bindPort = "8o"; }, false},
        {"bind port 0", ForwardingType::local, [](ForwardingRuleForm& f) { f.bindPort = "0"; }, true},
        {"negative bind port", ForwardingType::local, [](ForwardingRuleForm& f) { f.bindPort = "-5"; }, true},
        {"bind port 70000", ForwardingType::local, [](ForwardingRuleForm& f) { f.bindPort = "70000"; }, true},
        {"no destination host", ForwardingType::local, [](ForwardingRuleForm& f) { f.destAddr.clear(); }, false},
        {"destination host of spaces", ForwardingType::local, [](ForwardingRuleForm& f) { f.destAddr = "  "; }, true},
        {"no destination port", ForwardingType::remote, [](ForwardingRuleForm& f) { f.destPort.clear(); }, false},
        {"destination port +22", ForwardingType::remote, [](ForwardingRuleForm& f) { f.destPort = "+22"; }, true},
        {"dynamic without destination", ForwardingType::dynamic,
         [](ForwardingRuleForm& f) {
             // A dynamic rule has no fixed destination, so neither the missing host nor the
             // unreadable port "x" counts against it. The same two values would spoil a local
             // rule.
             f.destAddr.clear();
             f.destPort = "x";
         },
         true},
        {"dynamic without bind port", ForwardingType::dynamic, [](ForwardingRuleForm& f) { f.bindPort.clear(); },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh form, so no change leaks into the next one.
        ForwardingRuleForm form = validForm(c.type);
        c.change(form);
        EXPECT_EQ(isValid(form), c.valid) << c.name;
        // Validity and conversion have to agree: a form judged valid must give a record, and an
        // invalid one must give none.
        EXPECT_EQ(ruleFromForm(form).has_value(), c.valid) << c.name;
    }
}

TEST(ForwardingRuleFormTest, TheRecordKeepsIdAndCreationLeavesUpdateEmptyAndDropsADynamicDestination) {
    ForwardingRuleForm form = validForm(ForwardingType::local);
    // The sign is accepted on input but does not survive: the record holds the number 22.
    form.bindPort = "+22";
    form.enabled = true;
    std::optional<ForwardingRuleRecord> rule = ruleFromForm(form);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->id, "R");
    EXPECT_EQ(rule->hostId, "H");
    EXPECT_EQ(rule->type, ForwardingType::local);
    EXPECT_EQ(rule->bindAddr, "127.0.0.1") << "only an empty bind address becomes the loopback address";
    EXPECT_EQ(rule->bindPort, 22);
    EXPECT_EQ(rule->destAddr, std::optional<std::string>("db"));
    EXPECT_EQ(rule->destPort, std::optional<std::int64_t>(5432));
    EXPECT_TRUE(rule->enabled);
    EXPECT_EQ(rule->createdAt, "2024-01-02T03:04:05.006Z");
    // The form carries no update time into the record; it is left empty here even though the
    // creation time is kept.
    EXPECT_EQ(rule->updatedAt, "");

    // A single blank is not empty, so it is stored as typed and not replaced by the loopback
    // address.
    form.bindAddr = " ";
    // The form still holds "db" and "5432" at this point. They are dropped only on the way into
    // the record, so switching the type back would lose nothing.
    form.type = ForwardingType::dynamic;
    rule = ruleFromForm(form);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->bindAddr, " ");
    EXPECT_EQ(rule->destAddr, std::nullopt);
    EXPECT_EQ(rule->destPort, std::nullopt);
}

TEST(ForwardingRuleFormTest, AStoredRuleOpensOnTheGivenHostWithABindPortBelowOneEmpty) {
    ForwardingRuleRecord stored;
    stored.id = "R";
    // Differs from the host passed to ruleForm() below, so the test can see that the argument wins
    // over the record.
    stored.hostId = "OTHER";
    stored.type = ForwardingType::remote;
    stored.bindAddr = "0.0.0.0";
    stored.destAddr = "web";
    stored.enabled = true;
    stored.createdAt = "c";
    stored.updatedAt = "u";
    struct Case {
        std::int64_t bindPort;
        std::optional<std::int64_t> destPort;
        std::string bindText;
        std::string destText;
    };
    // The two ports treat small numbers differently. A bind port of 0 or -3 opens as an empty
    // field, while the same destination ports show as "0" and "-3"; only an absent destination
    // port opens empty. The first bind port shown is 1, and 70000 is shown without being cut to a
    // port range.
    for (const Case& c : {Case{0, 0, "", "0"}, Case{-3, -3, "", "-3"}, Case{1, std::nullopt, "1", ""},
                          Case{70000, 70000, "70000", "70000"}}) {
        stored.bindPort = c.bindPort;
        stored.destPort = c.destPort;
        const ForwardingRuleForm form = ruleForm(stored, "H");
        EXPECT_EQ(form.bindPort, c.bindText) << c.bindPort;
        EXPECT_EQ(form.destPort, c.destText) << c.bindPort;
        EXPECT_EQ(form.hostID, "H");
        EXPECT_EQ(form.ruleID, "R");
        EXPECT_EQ(form.createdAt, "c");
        EXPECT_EQ(form.bindAddr, "0.0.0.0");
        EXPECT_EQ(form.destAddr, "web");
        EXPECT_TRUE(form.enabled);
    }
}

// Opens real sheets and keeps what they save. The save callback points back to this fixture, so a
// sheet must be gone before the fixture is; the tests hold each sheet in a local pointer.
class ForwardingRuleEditorTest : public ShellFixture {
protected:
    void SetUp() override { applyApplicationTheme(theme.palette()); }

    // The host id is given apart from the rule because the sheet uses it in place of the rule's
    // own. An empty host list is a normal call and leaves the host picker hidden.
    std::unique_ptr<ForwardingRuleEditor> open(const ForwardingRuleRecord& rule, std::string hostID,
                                               std::vector<HostRecord> hosts = {}) {
        auto sheet = std::make_unique<ForwardingRuleEditor>(
            rule, hostID, std::move(hosts), [this](const ForwardingRuleRecord& r) { saved.push_back(r); }, theme);
        sheet->show();
        // Keyboard focus belongs to the active window, so the checks on the focus widget need the
        // sheet to be active first.
        QApplication::setActiveWindow(sheet.get());
        settle();
        return sheet;
    }

    // The bind port and the destination are left as the record's defaults, so a sheet opened on
    // this rule cannot be saved until they are filled in.
    static ForwardingRuleRecord blank() {
        ForwardingRuleRecord rule;
        rule.id = "NEW";
        rule.hostId = "H";
        rule.bindAddr = "127.0.0.1";
        return rule;
    }

    // The keys are added to what the field already holds, nothing is cleared first. The callers
    // therefore use it on fields that are still empty.
    static void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // One entry for each call of the save callback, in order, so its size is the number of saves
    // in the test so far.
    std::vector<ForwardingRuleRecord> saved;
};

TEST_F(ForwardingRuleEditorTest, TheTypeChangesTheCaptionTheDestinationAndTheExplanationButKeepsTheTexts) {
    auto sheet = open(blank(), "H");
    EXPECT_EQ(sheet->width(), 440);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->hostRow()->isHidden()) << "no host list, no host picker";
    EXPECT_EQ(QApplication::focusWidget(), sheet->typePicker());
    EXPECT_EQ(sheet->bindPortField()->text(), "") << "a bind port of 0 opens empty";
    EXPECT_EQ(sheet->bindPortField()->placeholderText(), "0 = auto");
    EXPECT_EQ(sheet->bindAddressField()->placeholderText(), "127.0.0.1");
    EXPECT_EQ(sheet->destinationField()->placeholderText(), "localhost");
    EXPECT_EQ(sheet->destinationPortField()->placeholderText(), "5432");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Filled in before the type changes, so that the loop can show the texts outliving a switch to
    // the type that hides their row.
    typeInto(sheet->destinationField(), "db");
    typeInto(sheet->destinationPortField(), "5432");

    struct Case {
        int segment;
        const char* caption;
        bool destination;
        const char* explanation;
    };
    // The order 1, 2, 0 moves through the picker both ways: from 1 to 2 takes one Right, from 2
    // back to 0 takes two Lefts. Segment 2 is the one without a destination.
    const Case cases[] = {
        {1, "Bind on server", true,
         "Server listens; connections there are forwarded to destination from this computer."},
        {2, "Listen address", false, "A local SOCKS5 proxy; apps pick the destination per-connection."},
        {0, "Listen address", true,
         "This computer listens; connections are forwarded to destination via the server."},
    };
    for (const Case& c : cases) {
        // The picker is moved by keys and not by setting its index, so the sheet reacts as it
        // would to a user.
        sheet->typePicker()->setFocus();
        while (sheet->typePicker()->currentIndex() < c.segment) QTest::keyClick(sheet->typePicker(), Qt::Key_Right);
        while (sheet->typePicker()->currentIndex() > c.segment) QTest::keyClick(sheet->typePicker(), Qt::Key_Left);
        settle();
        EXPECT_EQ(sheet->bindAddressRow()->titleLabel()->text(), c.caption) << c.segment;
        EXPECT_EQ(sheet->destinationRow()->isVisible(), c.destination) << c.segment;
        EXPECT_EQ(sheet->explanation()->text(), c.explanation) << c.segment;
        EXPECT_EQ(sheet->destinationField()->text(), "db") << "the destination survives every switch";
        EXPECT_EQ(sheet->destinationPortField()->text(), "5432");
    }
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "still no bind port";
    // A stored 0 opens as an empty field, but a typed 0 is kept as a value, so the user has to
    // choose "auto" explicitly.
    typeInto(sheet->bindPortField(), "0");
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "a typed 0 is a port";
}

TEST_F(ForwardingRuleEditorTest, SaveHandsOverOneRecordAndEveryOtherWayOutNone) {
    // Cancel, the close button and Escape close without a record.
    for (int way = 0; way < 3; ++way) {
        ForwardingRuleRecord stored = blank();
        // The rule is complete and Save is enabled, so when no record arrives it is the way of
        // closing that held it back and not an invalid form.
        stored.bindPort = 8080;
        stored.destAddr = "db";
        stored.destPort = 5432;
        auto sheet = open(stored, "H");
        ASSERT_TRUE(sheet->saveButton()->isEnabled());
        if (way == 0) QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        // The button is found by its object name, which must match the one the sheet gives it;
        // otherwise findChild returns null.
        if (way == 1) sheet->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        // The key goes to a text field, not to the sheet, which checks that Escape still closes
        // from inside a field.
        if (way == 2) QTest::keyClick(sheet->bindPortField(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(sheet->isVisible()) << way;
        EXPECT_EQ(sheet->result(), QDialog::Rejected) << way;
    }
    EXPECT_TRUE(saved.empty());

    ForwardingRuleRecord stored = blank();
    stored.hostId = "ELSEWHERE";
    stored.createdAt = "created";
    stored.updatedAt = "updated";
    // With no destination host beside it, this port alone does not make the form valid, which the
    // first Return below depends on.
    stored.destPort = 0;
    auto sheet = open(stored, "H");
    EXPECT_EQ(sheet->destinationPortField()->text(), "0") << "a destination port of 0 shows";
    typeInto(sheet->bindPortField(), "+22");
    // The form has a host and both ports but no destination host, so this Return must neither save
    // nor close.
    QTest::keyClick(sheet->bindPortField(), Qt::Key_Return);
    EXPECT_TRUE(saved.empty()) << "no destination host yet: Return does nothing";
    EXPECT_TRUE(sheet->isVisible());
    typeInto(sheet->destinationField(), "db");
    sheet->enabledBox()->setFocus();
    // Space ticks the box and Return then saves from it, so the record has to come out enabled.
    QTest::keyClick(sheet->enabledBox(), Qt::Key_Space);
    QTest::keyClick(sheet->enabledBox(), Qt::Key_Return);
    settle();
    // Has to stop the test when nothing was saved, since front() on an empty vector is undefined.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const ForwardingRuleRecord& rule = saved.front();
    EXPECT_EQ(rule.id, "NEW");
    EXPECT_EQ(rule.hostId, "H") << "the given host, not the rule's own";
    EXPECT_EQ(rule.bindPort, 22);
    EXPECT_EQ(rule.destAddr, std::optional<std::string>("db"));
    EXPECT_EQ(rule.destPort, std::optional<std::int64_t>(0));
    EXPECT_TRUE(rule.enabled);
    EXPECT_EQ(rule.createdAt, "created");
    EXPECT_EQ(rule.updatedAt, "");
    // The sheet is already accepted and hidden, yet the object still exists; a second call must
    // not hand over another record.
    sheet->save();
    EXPECT_EQ(saved.size(), 1u) << "a sheet saves once";
}

TEST_F(ForwardingRuleEditorTest, TheHostPickerOffersTheHostsAndKeepsAnIdItCannotShow) {
    HostRecord web;
    web.id = "WEB";
    web.label = "web";
    web.address = "10.0.0.5";
    // Copied from web and then changed in id, label and address, the three fields the picker
    // checks depend on.
    HostRecord db = web;
    db.id = "DB";
    db.label = "db & co";
    db.address = "10.0.0.6";

    // The id "GONE" matches neither host, so the picker has no current row. The sheet still keeps
    // the id and replaces it only when the user picks a host.
    auto unknown = open(blank(), "GONE", {web, db});
    EXPECT_FALSE(unknown->hostRow()->isHidden());
    EXPECT_EQ(unknown->hostPicker()->count(), 2);
    // The label and the address are joined by a middle dot, and the "&" stays single: it must not
    // be doubled or taken as a shortcut mark.
    EXPECT_EQ(unknown->hostPicker()->itemText(1), "db & co \u00b7 10.0.0.6");
    EXPECT_EQ(unknown->hostPicker()->currentIndex(), -1);
    typeInto(unknown->bindPortField(), "1080");
    typeInto(unknown->destinationField(), "x");
    typeInto(unknown->destinationPortField(), "1");
    EXPECT_TRUE(unknown->saveButton()->isEnabled()) << "an id the picker cannot show is still a host";
    unknown->hostPicker()->setFocus();
    // From no selection, Down goes to the first entry, which is "web".
    QTest::keyClick(unknown->hostPicker(), Qt::Key_Down);
    EXPECT_EQ(unknown->form().hostID, "WEB");

    // The other fields are filled as before, so the empty host id is the one thing that keeps Save
    // off.
    auto none = open(blank(), "");
    typeInto(none->bindPortField(), "1080");
    typeInto(none->destinationField(), "x");
    typeInto(none->destinationPortField(), "1");
    EXPECT_FALSE(none->saveButton()->isEnabled()) << "no host at all";
}

}  // namespace
}  // namespace orrindel::test
