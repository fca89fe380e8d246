/*
 * Compares every theme's palette with colour tables written out here, then checks how the current
 * theme is restored, stored and announced. The palette tests walk allThemeIDs and use a theme's
 * position there as the column into the tables, with fieldValue turning a row's name into the
 * colour to compare. The manager tests build new ThemeManager objects over one settings file, so
 * what a later manager reports has come from storage. The fixture gives each test its own
 * temporary directory and notifications object, so no choice carries over to the next test.
 */
#include <app/platform/AppNotifications.hpp>
#include <app/ui/Palette.hpp>
#include <app/ui/ThemeManager.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace orrindel {
namespace {

// The designed colour tables, kept here independently of the code under test.
struct PaletteRow {
    // Looked up by fieldValue, where a spelling it does not know fails the test instead of being
    // skipped.
    const char* field;
    std::array<std::uint32_t, 6> values;  // midnight, daylight, nord, tokyoNight, dracula, gruvbox
};

// The column order has to match allThemeIDs, because the test picks a value by position alone: at
// t = 1 the accent row gives 0x8839EF. A theme added or moved there needs the same change in every
// row here and in ansiRows.
const PaletteRow paletteRows[] = {
    {"windowBackground", {0x1A1C22, 0xEFF1F5, 0x2E3440, 0x1A1B26, 0x282A36, 0x282828}},
    {"raisedSurface", {0x22242C, 0xE6E9EF, 0x3B4252, 0x24283B, 0x343746, 0x3C3836}},
    {"sidebar", {0x1F2129, 0xE6E9EF, 0x2E3440, 0x16161E, 0x21222C, 0x32302F}},
    {"terminalBackground", {0x15161B, 0xEFF1F5, 0x272C36, 0x1A1B26, 0x282A36, 0x282828}},
    {"fieldBackground", {0x1A1C22, 0xFFFFFF, 0x3B4252, 0x24283B, 0x343746, 0x3C3836}},
    {"borderStrong", {0x34374A, 0xBCC0CC, 0x4C566A, 0x414868, 0x44475A, 0x504945}},
    {"borderSubtle", {0x2A2D38, 0xCCD0DA, 0x434C5E, 0x292E42, 0x343746, 0x3C3836}},
    {"textPrimary", {0xE8E9ED, 0x4C4F69, 0xECEFF4, 0xC0CAF5, 0xF8F8F2, 0xEBDBB2}},
    {"textSecondary", {0xA3A6B1, 0x5C5F77, 0xD8DEE9, 0xA9B1D6, 0xC8C9D0, 0xD5C4A1}},
    {"textMuted", {0x8A8D99, 0x6C6F85, 0x9DA6B5, 0x787C99, 0x9395A5, 0xA89984}},
    {"textFaint", {0x6B6E7A, 0x9CA0B0, 0x6C7686, 0x565F89, 0x6272A4, 0x928374}},
    {"accent", {0x534AB7, 0x8839EF, 0x88C0D0, 0x7AA2F7, 0xBD93F9, 0xFE8019}},
    {"accentHover", {0x5F56C9, 0x7C2EE0, 0x8FBCBB, 0x89B4FF, 0xC9A6FF, 0xFF9540}},
    {"accentLight", {0xAFA9EC, 0x7287FD, 0xA9D0D8, 0xBB9AF7, 0xFF79C6, 0xFABD2F}},
    {"teal", {0x9FE1CB, 0x179299, 0x8FBCBB, 0x1ABC9C, 0x8BE9FD, 0x8EC07C}},
    {"connected", {0x34C759, 0x40A02B, 0xA3BE8C, 0x9ECE6A, 0x50FA7B, 0xB8BB26}},
    {"reconnecting", {0xFEBC2E, 0xDF8E1D, 0xEBCB8B, 0xE0AF68, 0xFFB86C, 0xFABD2F}},
    {"dangerText", {0xF09595, 0xD20F39, 0xBF616A, 0xF7768E, 0xFF5555, 0xFB4934}},
    {"idleDot", {0x4A4D5A, 0x9CA0B0, 0x4C566A, 0x414868, 0x44475A, 0x504945}},
    {"selectionBackground", {0x534AB7, 0x8839EF, 0x5E81AC, 0x3D59A1, 0x6272A4, 0x665C54}},
    {"selectionText", {0xFFFFFF, 0xFFFFFF, 0xECEFF4, 0xFFFFFF, 0xF8F8F2, 0xFBF1C7}},
    {"termBackground", {0x15161B, 0xEFF1F5, 0x272C36, 0x1A1B26, 0x282A36, 0x282828}},
    {"termForeground", {0xE8E9ED, 0x4C4F69, 0xD8DEE9, 0xC0CAF5, 0xF8F8F2, 0xEBDBB2}},
    {"termCaret", {0xAFA9EC, 0x8839EF, 0x88C0D0, 0x7AA2F7, 0xF8F8F2, 0xFE8019}},
    {"termSelection", {0x534AB7, 0xB4C4E4, 0x5E6A82, 0x33467C, 0x565973, 0x665C54}},};

// The first index is the position in Palette::ansi and the second is the theme column, so
// ansiRows[1][2] is 0xBF616A, expected as ansi[1] of the third theme.
const std::array<std::uint32_t, 6> ansiRows[16] = {
    {0x2A2D38, 0x5C5F77, 0x3B4252, 0x15161E, 0x21222C, 0x282828},
    {0xF09595, 0xD20F39, 0xBF616A, 0xF7768E, 0xFF5555, 0xCC241D},
    {0x97C459, 0x40A02B, 0xA3BE8C, 0x9ECE6A, 0x50FA7B, 0x98971A},
    {0xFAC775, 0xDF8E1D, 0xEBCB8B, 0xE0AF68, 0xF1FA8C, 0xD79921},
    {0x85B7EB, 0x1E66F5, 0x81A1C1, 0x7AA2F7, 0xBD93F9, 0x458588},
    {0x7F77DD, 0xEA76CB, 0xB48EAD, 0xBB9AF7, 0xFF79C6, 0xB16286},
    {0x9FE1CB, 0x179299, 0x88C0D0, 0x7DCFFF, 0x8BE9FD, 0x689D6A},
    {0xE8E9ED, 0xACB0BE, 0xE5E9F0, 0xA9B1D6, 0xF8F8F2, 0xA89984},
    {0x6B6E7A, 0x6C6F85, 0x4C566A, 0x414868, 0x6272A4, 0x928374},
    {0xF5AEAE, 0xDE293E, 0xBF616A, 0xF7768E, 0xFF6E6E, 0xFB4934},
    {0xB0D77E, 0x49AF3D, 0xA3BE8C, 0x9ECE6A, 0x69FF94, 0xB8BB26},
    {0xFFD98C, 0xEEA02D, 0xEBCB8B, 0xE0AF68, 0xFFFFA5, 0xFABD2F},
    {0xA6CBF2, 0x456EFF, 0x81A1C1, 0x7AA2F7, 0xD6ACFF, 0x83A598},
    {0xAFA9EC, 0xFE85D8, 0xB48EAD, 0xBB9AF7, 0xFF92DF, 0xD3869B},
    {0xBDEBDC, 0x2D9FA8, 0x8FBCBB, 0x7DCFFF, 0xA4FFFF, 0x8EC07C},
    {0xFFFFFF, 0xBCC0CC, 0xECEFF4, 0xC0CAF5, 0xFFFFFF, 0xEBDBB2},};

// Two values are enough for six themes: daylight takes the light one and the other five share the
// dark one.
struct VaultColorRow {
    const char* name;
    std::uint32_t dark, light;
};
// Adding a colour means a new row here and a new count in the test's size check, which is fixed at
// eight.
const VaultColorRow vaultColorRows[] = {
    {"purple", 0x7F77DD, 0x8839EF},
    {"teal", 0x5DCAA5, 0x179299},
    {"coral", 0xF0997B, 0xE8590C},
    {"pink", 0xED93B1, 0xE64980},
    {"blue", 0x85B7EB, 0x1971C2},
    {"green", 0x97C459, 0x2F9E44},
    {"amber", 0xFAC775, 0xE8950C},
    {"gray", 0xB4B2A9, 0x6C6F85},};

// Reduces a colour to the 0xRRGGBB form of the tables. QColor::rgb() carries alpha in its top
// byte, so an opaque 0xFF1A1C22 is masked to 0x1A1C22. The two checks come first because the mask
// would hide a translucent colour, and because an invalid QColor would otherwise read as plain
// black.
std::uint32_t hexOf(const QColor& color) {
    EXPECT_EQ(color.alphaF(), 1.0f);
    EXPECT_EQ(color.spec(), QColor::Rgb);
    return color.rgb() & 0xFFFFFF;
}

// Builds the name table on each call, with pointers into p, so nothing is copied and nothing
// outlives the call. A new colour in paletteRows needs an entry here too.
std::uint32_t fieldValue(const Palette& p, const std::string& field) {
    const std::map<std::string, const QColor*> colors = {
        {"windowBackground", &p.windowBackground}, {"raisedSurface", &p.raisedSurface},
        {"sidebar", &p.sidebar}, {"terminalBackground", &p.terminalBackground},
        {"fieldBackground", &p.fieldBackground}, {"borderStrong", &p.borderStrong},
        {"borderSubtle", &p.borderSubtle}, {"textPrimary", &p.textPrimary},
        {"textSecondary", &p.textSecondary}, {"textMuted", &p.textMuted},
        {"textFaint", &p.textFaint}, {"accent", &p.accent},
        {"accentHover", &p.accentHover}, {"accentLight", &p.accentLight},
        {"teal", &p.teal}, {"connected", &p.connected},
        {"reconnecting", &p.reconnecting}, {"dangerText", &p.dangerText},
        {"idleDot", &p.idleDot}, {"selectionBackground", &p.selectionBackground},
        {"selectionText", &p.selectionText},
    };
    if (auto it = colors.find(field); it != colors.end()) return hexOf(*it->second);
    // The terminal colours are already integers, so they are compared as they stand, without
    // hexOf's checks.
    if (field == "termBackground") return p.termBackground;
    if (field == "termForeground") return p.termForeground;
    if (field == "termCaret") return p.termCaret;
    if (field == "termSelection") return p.termSelection;
    // ADD_FAILURE marks the test as failed but lets it go on, so the 0 only fills the return value
    // while the remaining rows are still checked.
    ADD_FAILURE() << "unknown field " << field;
    return 0;
}

// The traces name the theme and the field in a failure message, since one comparison line serves
// every cell of the table.
TEST(PaletteTest, EveryThemeHoldsTheDesignedValues) {
    for (std::size_t t = 0; t < allThemeIDs.size(); ++t) {
        const ThemeID id = allThemeIDs[t];
        SCOPED_TRACE(rawValue(id).toStdString());
        const Palette& p = palette(id);
        EXPECT_EQ(p.isDark, id != ThemeID::daylight);
        for (const auto& row : paletteRows) {
            SCOPED_TRACE(row.field);
            EXPECT_EQ(fieldValue(p, row.field), row.values[t]);
        }
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(p.ansi[i], ansiRows[i][t]) << "ansi " << i;
        // The loop below only looks for the names it knows, so this count is what catches an extra
        // colour in the palette.
        ASSERT_EQ(p.vaultColors.size(), 8);
        for (const auto& row : vaultColorRows) {
            // value() gives a default QColor for a name the palette lacks, and hexOf reports that
            // by its invalid spec.
            EXPECT_EQ(hexOf(p.vaultColors.value(QString::fromLatin1(row.name))),
                      id == ThemeID::daylight ? row.light : row.dark)
                << row.name;
        }
    }
}

TEST(PaletteTest, ThemeIdentifiersAndNames) {
    const std::pair<ThemeID, std::pair<const char*, const char*>> names[] = {
        {ThemeID::midnight, {"midnight", "Midnight"}},  {ThemeID::daylight, {"daylight", "Daylight"}},
        {ThemeID::nord, {"nord", "Nord"}},              {ThemeID::tokyoNight, {"tokyoNight", "Tokyo Night"}},
        {ThemeID::dracula, {"dracula", "Dracula"}},     {ThemeID::gruvbox, {"gruvbox", "Gruvbox"}},
    };
    // Each raw value is taken there and back, because it is the text kept in the settings file and
    // must lead to the same theme again.
    for (const auto& [id, texts] : names) {
        EXPECT_EQ(rawValue(id), QString::fromLatin1(texts.first));
        EXPECT_EQ(displayName(id), QString::fromLatin1(texts.second));
        EXPECT_EQ(themeIDFromRawValue(QString::fromLatin1(texts.first)), id);
    }
    // Matching is exact, including case: "Nord" is a display name, and "tokyonight" differs from
    // the raw value by one capital.
    EXPECT_FALSE(themeIDFromRawValue(QStringLiteral("Nord")).has_value());
    EXPECT_FALSE(themeIDFromRawValue(QStringLiteral("tokyonight")).has_value());
    EXPECT_FALSE(themeIDFromRawValue(QString()).has_value());
}

class ThemeManagerTest : public ::testing::Test {
protected:
    QString iniPath() const { return QString::fromStdString((temp / "settings.ini").string()); }
    // Every call makes a new Preferences over the same path, so a second manager shares no object
    // but the notifications with the first. Those are a fixture member and outlive any manager
    // made in a test body.
    std::unique_ptr<ThemeManager> makeManager() {
        return std::make_unique<ThemeManager>(std::make_shared<Preferences>(iniPath()), notifications);
    }
    // Reads the file apart from the manager under test. A missing key gives an invalid QVariant,
    // which tells "never written" from "written as an empty string".
    QVariant storedThemeID() const { return QSettings(iniPath(), QSettings::IniFormat).value("themeID"); }

    fixtures::TempDir temp{"orrindel-theme-"};
    AppNotifications notifications;
};

TEST_F(ThemeManagerTest, AnythingButARawValueFallsBackToMidnightWithoutWriting) {
    EXPECT_EQ(makeManager()->current(), ThemeID::midnight);
    EXPECT_FALSE(storedThemeID().isValid());

    for (const char* stored : {"Nord", "solarized", ""}) {
        // The temporary QSettings is destroyed at the end of the statement and writes its change
        // out then, before the manager on the next line is made.
        QSettings(iniPath(), QSettings::IniFormat).setValue("themeID", QString::fromLatin1(stored));
        EXPECT_EQ(makeManager()->current(), ThemeID::midnight) << stored;
        // The unusable text must still be there: falling back changes what the manager reports,
        // not what the user's file holds.
        EXPECT_EQ(storedThemeID().toString(), QString::fromLatin1(stored));
    }
    QSettings(iniPath(), QSettings::IniFormat).setValue("themeID", QStringLiteral("dracula"));
    EXPECT_EQ(makeManager()->current(), ThemeID::dracula);
}

TEST_F(ThemeManagerTest, AChangeIsWrittenBeforeItIsAnnouncedAndTheSameThemeDoesNothing) {
    auto manager = makeManager();
    QSignalSpy changed(manager.get(), &ThemeManager::currentChanged);
    QVariant storedWhenAnnounced;
    // The store is read inside the signal handler, because a read after setCurrent returns could
    // not tell whether the write or the signal came first.
    QObject::connect(&notifications, &AppNotifications::themeChanged, [&] { storedWhenAnnounced = storedThemeID(); });
    QSignalSpy announced(&notifications, &AppNotifications::themeChanged);

    // Midnight is already current by default, so choosing it sends no signal and leaves the key
    // absent.
    manager->setCurrent(ThemeID::midnight);
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(storedThemeID().isValid());

    manager->setCurrent(ThemeID::nord);
    EXPECT_EQ(manager->current(), ThemeID::nord);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(storedWhenAnnounced.toString(), QStringLiteral("nord"));
    EXPECT_EQ(makeManager()->current(), ThemeID::nord);
}

TEST_F(ThemeManagerTest, VaultColorsFollowTheCurrentThemeAndFallBackToTheAccent) {
    auto manager = makeManager();
    EXPECT_EQ(hexOf(manager->vaultColor(QStringLiteral("amber"))), 0xFAC775u);
    // A name without a vault colour gets the accent of the theme in force, so the expected accent
    // changes with the theme: midnight's here, daylight's for "violet" below.
    EXPECT_EQ(manager->vaultColor(QString()), palette(ThemeID::midnight).accent);
    manager->setCurrent(ThemeID::daylight);
    EXPECT_EQ(hexOf(manager->vaultColor(QStringLiteral("amber"))), 0xE8950Cu);
    EXPECT_EQ(manager->vaultColor(QStringLiteral("violet")), palette(ThemeID::daylight).accent);
}

}  // namespace
}  // namespace orrindel
