/*
 * Follows a host key question from the engine's side to the user's answer, and checks the connect
 * sheet alongside. Some tests show a TOFUView directly and record what its callback receives.
 * Others start a coroutine on the engine's executor, wait until HostKeyPromptBridge holds the
 * question, and answer it through the bridge or through a sheet that a TrustSheetPresenter puts on
 * a window. The answer comes back as a future, so a test must respond before it calls get(), or it
 * would block the thread that has to respond.
 */
#include "ScreenshotSupport.hpp"
#include "ShellTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/connecting/HostKeyPromptBridge.hpp>
#include <app/main-window/ConnectSheet.hpp>
#include <app/main-window/TOFUView.hpp>
#include <app/main-window/TrustSheetPresenter.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <SSHEngine/SSHEngine.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

namespace orrindel::test {
namespace {

using namespace std::chrono_literals;

// Contains lower-case letters, so that its upper-case form is a different string in the exact
// match test.
const std::string kHost = "build-7.example.org";

// Each call makes a new id. The empty last member, the previous fingerprint, is what makes this
// the unknown host form.
HostKeyRequest unknownHost() {
    return HostKeyRequest{QUuid::createUuid(), kHost, "ssh-ed25519",
                          "SHA256:2VvH0fGmPEyZ5i8LCMlVWdJ5DHSEzK6Wn1W5c5GfXzY", std::nullopt};
}

HostKeyRequest changedKey() {
    HostKeyRequest request = unknownHost();
    request.previousFingerprint = "SHA256:q1Jd7pX0cFZ0m3kYw2Yb9nXh2m7bV8Q0nB3r1L0aT4E";
    return request;
}

// Asks the bridge from the engine's event loop, as a verifier does.
std::future<bool> ask(HostKeyPromptBridge& bridge, const std::string& host) {
    return asio::co_spawn(SSHEngine::sharedGroup().executor(),
                          bridge.confirmUnknownHost(host, "ssh-ed25519", "SHA256:" + host), asio::use_future);
}

// Polls without waiting, for questions that are expected to be still open.
bool answered(std::future<bool>& answer) { return answer.wait_for(0s) == std::future_status::ready; }

class TrustSheetsTest : public ShellFixture {
protected:
    void SetUp() override { applyApplicationTheme(theme.palette()); }

    // The sheet shown, with the answers it gave.
    struct Shown {
        // Declared before the sheet so that it is destroyed after it: the sheet's callback holds a
        // pointer to this vector.
        std::vector<bool> answers;
        std::unique_ptr<TOFUView> sheet;
    };
    // Shown lives on the heap, so the address of answers taken by the callback stays valid when
    // the unique_ptr is handed to the caller.
    std::unique_ptr<Shown> show(HostKeyRequest request) {
        auto shown = std::make_unique<Shown>();
        shown->sheet = std::make_unique<TOFUView>(
            std::move(request), [answers = &shown->answers](bool trust) { answers->push_back(trust); }, theme);
        shown->sheet->show();
        QApplication::setActiveWindow(shown->sheet.get());
        settle();
        return shown;
    }
};

// The sheet only reports an answer and stays visible, leaving it to its owner to take it down.
// With a changed key neither Return nor Escape can accept the new key.
TEST_F(TrustSheetsTest, TheKeyboardAnswersTheSafeWayAndNothingClosesTheSheetByItself) {
    struct Case {
        const char* name;
        HostKeyRequest request;
        Qt::Key key;
        std::vector<bool> answers;
    };
    const std::vector<Case> cases{
        {"unknown host, Return trusts", unknownHost(), Qt::Key_Return, {true}},
        {"unknown host, Escape cancels", unknownHost(), Qt::Key_Escape, {false}},
        {"changed key, Return disconnects", changedKey(), Qt::Key_Return, {false}},
        {"changed key, Escape does nothing", changedKey(), Qt::Key_Escape, {}},
    };
    for (const Case& c : cases) {
        auto shown = show(c.request);
        // The key goes to whatever has the focus after showing, so the sheet's initial focus is
        // tested as well.
        QTest::keyClick(QApplication::focusWidget(), c.key);
        settle();
        EXPECT_EQ(shown->answers, c.answers) << c.name;
        EXPECT_TRUE(shown->sheet->isVisible()) << c.name;
        // The window's close is Escape's twin.
        shown->answers.clear();
        shown->sheet->close();
        EXPECT_TRUE(shown->sheet->isVisible()) << c.name;
        // An unknown host gets one answer from the refused close, while a changed key gets none
        // and still waits for a button.
        EXPECT_EQ(shown->answers.size(), c.request.isChangedKey() ? 0u : 1u) << c.name;
    }
}

TEST_F(TrustSheetsTest, TheTwoFormsShowTheirFingerprintsAndReplaceKeyWantsTheExactHostName) {
    auto unknown = show(unknownHost());
    EXPECT_EQ(unknown->sheet->rejectButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(unknown->sheet->trustButton()->text(), QStringLiteral("Trust and connect"));
    EXPECT_EQ(unknown->sheet->confirmationField(), nullptr);
    EXPECT_EQ(unknown->sheet->findChild<QWidget*>(QStringLiteral("previousFingerprint")), nullptr);

    auto changed = show(changedKey());
    TOFUView& sheet = *changed->sheet;
    EXPECT_EQ(sheet.rejectButton()->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(sheet.trustButton()->text(), QStringLiteral("Replace key"));
    auto* previous = sheet.findChild<QWidget*>(QStringLiteral("previousFingerprint"));
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(previous->font().strikeOut());
    // The struck-out fingerprint must also be available in full to assistive technology.
    EXPECT_EQ(previous->accessibleName(), QString::fromStdString(*changedKey().previousFingerprint));
    EXPECT_EQ(QApplication::focusWidget(), sheet.confirmationField());

    const QString host = QString::fromStdString(kHost);
    // The near misses differ in case, by a space at either end, or by one missing character. Each
    // must leave the button disabled, so the text is neither trimmed nor case-folded before it is
    // compared.
    const std::vector<std::pair<QString, bool>> typed{
        {QString(), false},
        {host.toUpper(), false},
        {host + QLatin1Char(' '), false},
        {QLatin1Char(' ') + host, false},
        {host.left(host.size() - 1), false},
        {host, true},
    };
    for (const auto& [text, enabled] : typed) {
        sheet.confirmationField()->setText(text);
        EXPECT_EQ(sheet.trustButton()->isEnabled(), enabled) << text.toStdString();
    }
    // Return still answers "Disconnect" while the field has the keyboard.
    QTest::keyClick(sheet.confirmationField(), Qt::Key_Return);
    QTest::mouseClick(sheet.trustButton(), Qt::LeftButton);
    // Both presses reach the callback, so the sheet does not limit itself to one answer. Taking
    // only the first is the bridge's part, as the queue test shows.
    EXPECT_EQ(changed->answers, (std::vector<bool>{false, true}));
}

TEST_F(TrustSheetsTest, QueuedQuestionsAreShownInTurnAndEachIsAnsweredOnce) {
    auto bridge = HostKeyPromptBridge::create();
    QSignalSpy changes(bridge.get(), &HostKeyPromptBridge::pendingChanged);
    std::future<bool> first = ask(*bridge, "alpha");
    // Waiting for alpha to be pending before beta is asked fixes their order in the queue.
    ASSERT_TRUE(spinUntil([&] { return bridge->pending().has_value(); }));
    std::future<bool> second = ask(*bridge, "beta");
    // The count includes the question being shown: alpha at the head and beta behind it make 2.
    ASSERT_TRUE(spinUntil([&] { return bridge->waitingCount() == 2; }));

    // A copy, because answering moves the queue on and the old id is needed again for the second
    // response.
    const HostKeyRequest head = *bridge->pending();
    EXPECT_EQ(head.hostname, "alpha");
    EXPECT_FALSE(head.isChangedKey());
    bridge->respond(head.id, true);
    bridge->respond(head.id, false);  // a double click: the first answer counts
    EXPECT_TRUE(first.get());
    ASSERT_TRUE(bridge->pending().has_value());
    EXPECT_EQ(bridge->pending()->hostname, "beta");
    // The repeated response carried alpha's id, so it must not be taken as an answer to beta,
    // which is now at the head.
    EXPECT_FALSE(answered(second));

    bridge->respond(bridge->pending()->id, false);
    EXPECT_FALSE(second.get());
    EXPECT_FALSE(bridge->pending().has_value());
    EXPECT_EQ(changes.count(), 3);  // alpha shown, beta promoted, none left
}

TEST_F(TrustSheetsTest, AQuestionWaitsForAWindowAndOutlivesTheSheetsThatShowIt) {
    auto bridge = HostKeyPromptBridge::create();
    std::future<bool> answer = ask(*bridge, kHost);
    ASSERT_TRUE(spinUntil([&] { return bridge->pending().has_value(); }));

    // A window made later shows it; discarding that window answers nothing.
    auto window = std::make_unique<QWidget>();
    auto* presenter = new TrustSheetPresenter(bridge, theme, *window);
    window->show();
    ASSERT_TRUE(spinUntil([&] { return presenter->sheet() != nullptr; }));
    // The sheet shows the question that was already waiting, not a new one with another id.
    EXPECT_EQ(presenter->sheet()->request().id, bridge->pending()->id);
    window.reset();
    settle();
    EXPECT_FALSE(answered(answer));
    ASSERT_TRUE(bridge->pending().has_value());

    // The next window shows it again, and its answer goes through.
    QWidget next;
    auto* nextPresenter = new TrustSheetPresenter(bridge, theme, next);
    next.show();
    ASSERT_TRUE(spinUntil([&] { return nextPresenter->sheet() != nullptr; }));
    // QPointer turns null when the sheet is destroyed, which lets the end of the test check for
    // that without touching a dead object.
    QPointer<TOFUView> sheet = nextPresenter->sheet();
    QTest::mouseClick(sheet->trustButton(), Qt::LeftButton);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(nextPresenter->sheet(), nullptr);
    // The presenter has let go of the sheet already, but an object given to deleteLater() lives
    // until its DeferredDelete event is delivered, so those events are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(TrustSheetsTest, AQuestionLeftWhenTheBridgeGoesIsRejected) {
    auto bridge = HostKeyPromptBridge::create();
    std::future<bool> answer = ask(*bridge, kHost);
    ASSERT_TRUE(spinUntil([&] { return bridge->pending().has_value(); }));
    // Nobody can answer any more, and the waiting coroutine must end with a refusal instead of
    // hanging.
    bridge.reset();
    EXPECT_FALSE(answer.get());
}

TEST_F(TrustSheetsTest, TheConnectSheetWantsAUserNameAndHandsOverWhatWasTyped) {
    HostRecord host;
    host.label = "Build box";
    host.address = "10.0.0.7";
    host.port = 2222;
    std::vector<std::pair<QString, QString>> handed;
    ConnectSheet sheet(host, [&](const QString& user, const QString& password) { handed.emplace_back(user, password); },
                       theme);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    settle();
    const QList<QLabel*> labels = sheet.findChildren<QLabel*>();
    const auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == text; });
    };
    EXPECT_TRUE(shows(QStringLiteral("Connect to Build box")));
    EXPECT_TRUE(shows(QStringLiteral("10.0.0.7:2222")));
    EXPECT_EQ(QApplication::focusWidget(), sheet.usernameField());

    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    // A password alone does not enable the button, and Return in the empty user name field must
    // not get round that.
    sheet.passwordField()->setText(QStringLiteral("secret"));
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    QTest::keyClick(sheet.usernameField(), Qt::Key_Return);
    EXPECT_TRUE(handed.empty());
    // Cleared again to show that the user name is enough and that an empty password is handed over
    // as such.
    sheet.passwordField()->setText(QString());
    QTest::keyClicks(sheet.usernameField(), QStringLiteral(" ana "));
    EXPECT_TRUE(sheet.connectButton()->isEnabled());
    QTest::keyClick(sheet.usernameField(), Qt::Key_Return);
    ASSERT_EQ(handed.size(), 1u);
    // The spaces around the name are kept: the sheet passes on the typed text unchanged.
    EXPECT_EQ(handed[0].first, QStringLiteral(" ana "));
    EXPECT_EQ(handed[0].second, QString());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(TrustSheetsTest, TheSheetsInADarkAndALightTheme) {
    HostRecord host;
    host.label = "Build box";
    host.address = "10.0.0.7";
    host.port = 2222;
    auto unknown = show(unknownHost());
    auto changed = show(changedKey());
    // Typing the host name enables "Replace key", so the picture shows the sheet ready to be
    // confirmed.
    changed->sheet->confirmationField()->setText(QString::fromStdString(kHost));
    ConnectSheet connect(host, {}, theme);
    connect.show();
    const std::vector<std::pair<QWidget*, QString>> screens{
        {unknown->sheet.get(), QStringLiteral("trust-unknown-host")},
        {changed->sheet.get(), QStringLiteral("trust-changed-key")},
        {&connect, QStringLiteral("connect-sheet")},
    };
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        // The same sheets stay open across both themes, so this also exercises a theme change
        // under widgets that already exist.
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        for (const auto& [widget, name] : screens) {
            const QImage image = widget->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // A sheet that painted nothing would still give a valid image, so an image of one
            // colour counts as a failure.
            EXPECT_FALSE(singleColour(image)) << name.toStdString();
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }
}

}  // namespace
}  // namespace orrindel::test
