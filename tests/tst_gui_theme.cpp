/*
 * Checks the theme from its colour arithmetic up to painted pixels: LightenColor and GreyColor,
 * the per-state tables ButtonStyleAttributes returns, the family registry, how TStyledButton picks
 * a state and paints it, and the accent bar ApplyTheme adds to a form. InitTheme runs once before
 * every slot, and familyRegistration runs it again to show a repeat changes nothing. Widget tests
 * build a TestForm, show it and wait for exposure before grabbing. Pixels come from the parent's
 * grab over the button's rectangle, so the surrounding background stays visible. Tests that need
 * real window activation skip on platforms that never grant it.
 */
#include "theme.h"
#include "themetalmerick.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace
{

// The accent colour the theme paints with, as the expected tables spell it; AccentLight is this
// colour lightened by 10, as the first derivedColours row checks.
const QColor Accent = QColor::fromRgb(0x3D84DD);
const QColor AccentLight = QColor::fromRgb(0x5090E0);
// Deliberately not white: a fill in the background's place must show.
const QColor Background = QColor::fromRgb(250, 240, 230);

// Gives the widget its own Window colour and turns on automatic filling, so it paints that colour
// instead of showing its parent; with a null parent the caller owns the result, which TestForm
// hands to its unique_ptr.
QWidget *MakePanel(QWidget *parent, const QColor &color)
{
    auto *w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    return w;
}

// A form arranged like the program's window: a vertical layout without
// margins or spacing holding a 50-pixel header with the three header buttons
// in an exclusive group, and a main panel with the start button.
struct TestForm {
    // Owns the top-level window; the other members point to its descendants, so they live exactly
    // as long as Form and are deleted with it.
    std::unique_ptr<QWidget> Form;
    QWidget *Head = nullptr;
    QWidget *Main = nullptr;
    TStyledButton *Home = nullptr;
    TStyledButton *Config = nullptr;
    TStyledButton *Start = nullptr;

    TestForm() : Form(MakePanel(nullptr, Background))
    {
        Form->resize(429, 483);
        auto *top = new QVBoxLayout(Form.get());
        top->setContentsMargins(0, 0, 0, 0);
        top->setSpacing(0);

        Head = MakePanel(Form.get(), Background);
        Head->setFixedHeight(50);
        auto *headRow = new QHBoxLayout(Head);
        // The header is 50 high and the vertical margins take 10 each, leaving exactly 30 for the
        // buttons' fixed height of 30; the wide right margin and the stretch keep the buttons
        // packed at the left.
        headRow->setContentsMargins(20, 10, 130, 10);
        headRow->setSpacing(0);
        // Exclusive, so checking one header button unchecks the other; Home starts checked, which
        // the focus tests rely on for its Pressed look.
        auto *group = new QButtonGroup(Head);
        group->setExclusive(true);
        // Each pair holds the address of a member pointer and a caption, so writing through
        // *button fills Home and then Config.
        for (auto [button, caption] : {std::pair{&Home, "Home"}, std::pair{&Config, "Config"}}) {
            *button = new TStyledButton(Head);
            (*button)->setText(QString::fromLatin1(caption));
            (*button)->setCheckable(true);
            (*button)->setFixedSize(70, 30);
            (*button)->setStyleFamily(QStringLiteral("Talmerick"), QStringLiteral("Header"), 4, true);
            group->addButton(*button);
            headRow->addWidget(*button);
        }
        headRow->addStretch();
        Home->setChecked(true);
        top->addWidget(Head);

        Main = MakePanel(Form.get(), Background);
        // Start sits in no layout: its rectangle is fixed inside Main, and that 120 by 35
        // rectangle is what the pixel tests grab.
        Start = new TStyledButton(Main);
        Start->setText(QStringLiteral("Convert"));
        Start->setGeometry(200, 400, 120, 35);
        Start->setStyleFamily(QStringLiteral("Talmerick"), QStringLiteral("Outline"), 6);
        // Stretch 1 gives Main all the height Head does not take, so when the accent bar is added
        // only Main shrinks, as accentBarFollowsActivation checks.
        top->addWidget(Main, 1);
    }

    // Returns false when the window is not exposed in time; each call here is wrapped in QVERIFY
    // so a test stops before reading pixels.
    bool show()
    {
        Form->show();
        return QTest::qWaitForWindowExposed(Form.get());
    }
};

// Grabs the parent over the button's geometry rather than the button alone, so pixels the button
// leaves unpainted, such as its rounded corners, show the parent's Background.
QImage GrabButton(QWidget *button)
{
    return button->parentWidget()->grab(button->geometry()).toImage();
}

// Whether some pixel of the caption area has exactly this colour.
bool HasTextPixel(const QImage &img, const QColor &color)
{
    // Scans only the middle half in each direction; for the 120 by 35 start button at a device
    // pixel ratio of 1 that is x 30 to 89 and y 8 to 25. The match is exact on RGB and ignores
    // alpha, so blended edge pixels never count and one solid caption pixel is enough.
    for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; ++x)
            if (img.pixelColor(x, y).rgb() == color.rgb())
                return true;
    return false;
}

// Upper-case #RRGGBB without alpha, matching the literals in the data tables, so a failed QCOMPARE
// prints both colours readably.
QString Hex(const QColor &c)
{
    return c.name(QColor::HexRgb).toUpper();
}

} // namespace

// Each private slot is one test; an _data slot supplies the rows for the slot of the same name.
class TestTheme : public QObject
{
    Q_OBJECT

  private slots:
    // Registers the button families before any test looks one up.
    void initTestCase() { InitTheme(); }

    void derivedColours_data();
    void derivedColours();
    void attributeTables_data();
    void attributeTables();
    void appearanceLookup();
    void familyRegistration();
    void buttonPixels_data();
    void buttonPixels();
    void keyboardFocusSelects();
    void keyboardFocusFrame_data();
    void keyboardFocusFrame();
    void menuDrawsNoIndicator();
    void accentBarFollowsActivation();
    void applyThemeTwiceAddsOneBar();
    void accentBarWithoutLayout();
};

// Rows are computed while the table is built, so the test slot only compares. The expected values
// match moving each channel the given percentage of the way to 255: accent red 0x3D is 61, and 61
// + 194 × 10% = 80.4, which rounds to 0x50.
void TestTheme::derivedColours_data()
{
    QTest::addColumn<QColor>("computed");
    QTest::addColumn<QString>("expected");
    const QColor black = Qt::black;
    QTest::newRow("accent lightened 10") << LightenColor(Accent, 10) << "#5090E0";
    QTest::newRow("grey of accent lightened 70") << GreyColor(LightenColor(Accent, 70)) << "#D7D7D7";
    QTest::newRow("grey of black lightened 70") << GreyColor(LightenColor(black, 70)) << "#B3B3B3";
    QTest::newRow("grey of accent lightened 50") << GreyColor(LightenColor(Accent, 50)) << "#BCBCBC";
    QTest::newRow("grey of black lightened 50") << GreyColor(LightenColor(black, 50)) << "#808080";
    // 127.5 rounds up when lightening; grey ties go to the even integer.
    QTest::newRow("lighten half rounds up") << LightenColor(black, 50) << "#808080";
    QTest::newRow("lighten by 0 keeps") << LightenColor(Accent, 0) << "#3D84DD";
    QTest::newRow("lighten by 100 is white") << LightenColor(Accent, 100) << "#FFFFFF";
    // The two tie rows pick inputs whose grey level falls exactly half-way between integers, so
    // they pin the rounding in both directions.
    QTest::newRow("grey tie 28.5 down to 28") << GreyColor(QColor(0, 0, 250)) << "#1C1C1C";
    QTest::newRow("grey tie 7.5 up to 8") << GreyColor(QColor(0, 12, 4)) << "#080808";
}

void TestTheme::derivedColours()
{
    QFETCH(QColor, computed);
    QFETCH(QString, expected);
    // Comparing Hex strings leaves alpha out and prints readable colours on failure.
    QCOMPARE(Hex(computed), expected);
}

// One row per appearance and state: i % 5 picks both the index into States and its name from
// states, so each block of five table rows must follow that state order. Every row asks for class
// Primary, which appearanceLookup shows makes no difference.
void TestTheme::attributeTables_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("fillSolid");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<bool>("borderSolid");
    QTest::addColumn<QString>("border");
    QTest::addColumn<QString>("text");

    const char *states[] = {"Normal", "Pressed", "Selected", "Hot", "Disabled"};
    struct Row {
        const char *appearance;
        bool fillSolid;
        const char *fill;
        bool borderSolid;
        const char *border;
        const char *text;
    };
    const Row rows[] = {
        {"Outline", false, "#3D84DD", true, "#3D84DD", "#000000"},
        {"Outline", true, "#3D84DD", true, "#3D84DD", "#FFFFFF"},
        {"Outline", true, "#5090E0", true, "#3D84DD", "#FFFFFF"},
        {"Outline", true, "#5090E0", true, "#3D84DD", "#FFFFFF"},
        {"Outline", false, "#3D84DD", true, "#D7D7D7", "#B3B3B3"},
        {"Header", false, "#FFFFFF", true, "#000000", "#000000"},
        {"Header", true, "#3D84DD", false, "#3D84DD", "#FFFFFF"},
        {"Header", true, "#5090E0", false, "#3D84DD", "#FFFFFF"},
        {"Header", true, "#3D84DD", false, "#3D84DD", "#FFFFFF"},
        {"Header", false, "#FFFFFF", true, "#BCBCBC", "#808080"},
        {"Normal", true, "#3D84DD", true, "#3D84DD", "#FFFFFF"},
        {"Normal", true, "#3D84DD", true, "#3D84DD", "#FFFFFF"},
        {"Normal", true, "#3D84DD", true, "#3D84DD", "#FFFFFF"},
        {"Normal", true, "#5090E0", true, "#3D84DD", "#FFFFFF"},
        {"Normal", true, "#FFFFFF", true, "#C0C0C0", "#C0C0C0"},
    };
    // 15 is three appearances times five states, the length of rows.
    for (int i = 0; i < 15; ++i) {
        const Row &r = rows[i];
        QTest::addRow("%s %s", r.appearance, states[i % 5])
            << QString::fromLatin1(r.appearance) << i % 5 << r.fillSolid << QString::fromLatin1(r.fill)
            << r.borderSolid << QString::fromLatin1(r.border) << QString::fromLatin1(r.text);
    }
}

void TestTheme::attributeTables()
{
    QFETCH(QString, appearance);
    QFETCH(int, state);
    QFETCH(bool, fillSolid);
    QFETCH(QString, fill);
    QFETCH(bool, borderSolid);
    QFETCH(QString, border);
    QFETCH(QString, text);

    const TButtonAttributes all =
        ButtonStyleAttributes(QStringLiteral("Talmerick"), QStringLiteral("Primary"), appearance);
    // state runs 0 to 4, the same index buttonPixels gets by casting TButtonState to int.
    const TButtonStateAttributes &a = all.States[state];
    QCOMPARE(a.FillSolid, fillSolid);
    QCOMPARE(Hex(a.FillColor), fill);
    QCOMPARE(a.BorderSolid, borderSolid);
    QCOMPARE(Hex(a.BorderColor), border);
    QCOMPARE(Hex(a.TextColor), text);
}

namespace
{
// Compares all five states field by field with QColor equality, which unlike Hex also sees alpha;
// used to show that two lookups give the same scheme.
bool SameAttributes(const TButtonAttributes &x, const TButtonAttributes &y)
{
    for (int i = 0; i < 5; ++i) {
        const auto &a = x.States[i];
        const auto &b = y.States[i];
        if (a.FillSolid != b.FillSolid || a.FillColor != b.FillColor || a.BorderSolid != b.BorderSolid ||
            a.BorderColor != b.BorderColor || a.TextColor != b.TextColor)
            return false;
    }
    return true;
}
} // namespace

// Appearances compare without case; unknown ones, any class, and unknown
// families fall back to the Normal scheme.
void TestTheme::appearanceLookup()
{
    const QString family = QStringLiteral("Talmerick");
    const QString primary = QStringLiteral("Primary");
    const auto normal = ButtonStyleAttributes(family, primary, QStringLiteral("Normal"));
    const auto outline = ButtonStyleAttributes(family, primary, QStringLiteral("Outline"));
    // Without this difference every fallback check below would pass trivially.
    QVERIFY(!SameAttributes(normal, outline));
    QVERIFY(SameAttributes(ButtonStyleAttributes(family, primary, QStringLiteral("oUTLINE")), outline));
    QVERIFY(SameAttributes(ButtonStyleAttributes(family, QStringLiteral("Other"), QStringLiteral("Outline")),
                           outline));
    QVERIFY(SameAttributes(ButtonStyleAttributes(family, primary, QStringLiteral("Flat")), normal));
    // An empty appearance counts as unknown too and yields Normal.
    QVERIFY(SameAttributes(ButtonStyleAttributes(family, primary, QString()), normal));
    QVERIFY(SameAttributes(
        ButtonStyleAttributes(QStringLiteral("Unknown"), primary, QStringLiteral("Outline")), normal));
}

void TestTheme::familyRegistration()
{
    // Family names are found regardless of case: the lower-case lookup returns the family whose
    // own name is capitalised.
    const TButtonFamily *f = FindButtonFamily(QStringLiteral("talmerick"));
    QVERIFY(f);
    QCOMPARE(f->familyName(), QStringLiteral("Talmerick"));
    QCOMPARE(f->buttonClasses(), QStringList{QStringLiteral("Primary")});
    QCOMPARE(f->buttonAppearances(),
             (QStringList{QStringLiteral("Normal"), QStringLiteral("Header"), QStringLiteral("Outline")}));
    // Every dialog result checked, NoButton included, gets the same Primary Normal style.
    for (auto result : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::NoButton}) {
        const TButtonStyleName style = f->defaultStyle(result);
        QCOMPARE(style.ButtonClass, QStringLiteral("Primary"));
        QCOMPARE(style.Appearance, QStringLiteral("Normal"));
    }
    InitTheme(); // a second start-up changes nothing
    // The same pointer shows the second InitTheme kept the registered family object.
    QCOMPARE(FindButtonFamily(QStringLiteral("Talmerick")), f);
    // Flat serves only as an unknown appearance name in these tests and is not a family.
    QVERIFY(!FindButtonFamily(QStringLiteral("Flat")));
}

// Each row sets the button's flags, the state they must produce and three colours read from the
// grab; inside is Background where the fill is not solid, because the grab shows the parent
// through the button.
void TestTheme::buttonPixels_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("edge");   // middle of the left edge
    QTest::addColumn<QColor>("inside"); // just inside the left edge
    QTest::addColumn<QColor>("text");

    const QString outline = QStringLiteral("Outline");
    const QString header = QStringLiteral("Header");
    // Cast to int to fit the int column, matching the cast of currentState() in the test slot.
    const int normal = int(TButtonState::Normal), pressed = int(TButtonState::Pressed),
              hot = int(TButtonState::Hot), disabled = int(TButtonState::Disabled);
    const QColor white = Qt::white, black = Qt::black;
    QTest::newRow("outline idle") << outline << false << true << false << false << normal << Accent
                                  << Background << black;
    QTest::newRow("outline hot") << outline << false << true << false << true << hot << Accent << AccentLight
                                 << white;
    QTest::newRow("outline down") << outline << false << true << true << false << pressed << Accent << Accent
                                  << white;
    QTest::newRow("outline disabled") << outline << false << false << false << false << disabled
                                      << QColor(0xD7, 0xD7, 0xD7) << Background << QColor(0xB3, 0xB3, 0xB3);
    // Disabled wins over both down and hover.
    QTest::newRow("outline disabled beats hot and down")
        << outline << false << false << true << true << disabled << QColor(0xD7, 0xD7, 0xD7) << Background
        << QColor(0xB3, 0xB3, 0xB3);
    // Flat removes the idle border: even the edge pixel shows the parent's Background.
    QTest::newRow("header flat idle: no border")
        << header << true << true << false << false << normal << Background << Background << black;
    QTest::newRow("header framed idle: black border")
        << header << false << true << false << false << normal << black << Background << black;
    QTest::newRow("header flat hot: fill, no border")
        << header << true << true << false << true << hot << Accent << Accent << white;
    QTest::newRow("header framed disabled")
        << header << false << false << false << false << disabled << QColor(0xBC, 0xBC, 0xBC) << Background
        << QColor(0x80, 0x80, 0x80);
    QTest::newRow("unknown appearance paints Normal")
        << QStringLiteral("Flat") << false << true << false << false << normal << Accent << Accent << white;
    // The Normal disabled scheme fills with white, so unlike the outline rows its inside is not
    // Background.
    QTest::newRow("normal disabled: white fill")
        << QStringLiteral("Normal") << false << false << false << false << disabled
        << QColor(0xC0, 0xC0, 0xC0) << white << QColor(0xC0, 0xC0, 0xC0);
}

// Restyles the start button in place: setDown presses it without a click and WA_UnderMouse marks
// it hovered without moving the pointer.
void TestTheme::buttonPixels()
{
    QFETCH(QString, appearance);
    QFETCH(bool, flat);
    QFETCH(bool, enabled);
    QFETCH(bool, down);
    QFETCH(bool, hovered);
    QFETCH(int, state);
    QFETCH(QColor, edge);
    QFETCH(QColor, inside);
    QFETCH(QColor, text);

    TestForm f;
    QVERIFY(f.show());
    TStyledButton *b = f.Start;
    b->setStyleFamily(QStringLiteral("Talmerick"), appearance, 6, flat);
    b->setEnabled(enabled);
    b->setDown(down);
    b->setAttribute(Qt::WA_UnderMouse, hovered);
    // The state is checked before any pixel, so a wrong colour cannot hide a wrong choice of
    // state.
    QCOMPARE(int(b->currentState()), state);

    const QImage img = GrabButton(b);
    const int mid = img.height() / 2;
    // Column 0 at mid-height is the border on both sides; column 3 and row 1 already show the
    // inside, so the border at the top is at most one pixel thick.
    QCOMPARE(Hex(img.pixelColor(0, mid)), Hex(edge));
    QCOMPARE(Hex(img.pixelColor(img.width() - 1, mid)), Hex(edge));
    QCOMPARE(Hex(img.pixelColor(3, mid)), Hex(inside));
    QCOMPARE(Hex(img.pixelColor(img.width() / 2, 1)), Hex(inside));
    // The message names the caption colour that was not found.
    QVERIFY2(HasTextPixel(img, text), qPrintable(Hex(text)));
    // The rounded corner leaves the very corner pixel to the background.
    QCOMPARE(Hex(img.pixelColor(0, 0)), Hex(Background));
}

// Keyboard focus shows the Selected look; focus from a click does not, so the
// idle start button stays unfilled after it was clicked.
void TestTheme::keyboardFocusSelects()
{
    // Focus only takes effect in the active window, so the test skips where the platform never
    // activates one.
    TestForm f;
    QVERIFY(f.show());
    f.Form->activateWindow();
    if (!QTest::qWaitForWindowActive(f.Form.get()))
        QSKIP("The platform does not activate windows");

    // Focus from a click leaves the idle look.
    f.Start->setFocus(Qt::MouseFocusReason);
    QVERIFY(f.Start->hasFocus());
    QCOMPARE(f.Start->currentState(), TButtonState::Normal);

    f.Config->setFocus(Qt::MouseFocusReason);
    // Tab from Config moves focus to Start, the next widget in creation order, and that keyboard
    // focus is what selects it.
    QTest::keyClick(f.Config, Qt::Key_Tab);
    QVERIFY(f.Start->hasFocus());
    QCOMPARE(f.Start->currentState(), TButtonState::Selected);
    const QImage img = GrabButton(f.Start);
    // The Outline Selected row fills with AccentLight and writes white captions.
    QCOMPARE(Hex(img.pixelColor(3, img.height() / 2)), Hex(AccentLight));
    QVERIFY(HasTextPixel(img, Qt::white));

    // A checked header button keeps its pressed look when focused.
    f.Home->setFocus(Qt::ShortcutFocusReason);
    QVERIFY(f.Home->hasFocus());
    QCOMPARE(f.Home->currentState(), TButtonState::Pressed);
}

void TestTheme::keyboardFocusFrame_data()
{
    QTest::addColumn<int>("which"); // 0 home (checked), 1 config, 2 start
    QTest::addColumn<QString>("appearance");
    QTest::newRow("checked header button") << 0 << "Header";
    QTest::newRow("header button") << 1 << "Header";
    QTest::newRow("start button") << 2 << "Outline";
}

// Keyboard focus draws a dotted frame two pixels inside the edge in the
// caption's colour, whatever the state (the checked header button keeps its
// pressed fill); without focus there is none.
void TestTheme::keyboardFocusFrame()
{
    QFETCH(int, which);
    QFETCH(QString, appearance);
    TestForm f;
    QVERIFY(f.show());
    f.Form->activateWindow();
    if (!QTest::qWaitForWindowActive(f.Form.get()))
        QSKIP("The platform does not activate windows");
    // which indexes this list: 0 is Home, 1 Config, 2 Start.
    TStyledButton *button = QList<TStyledButton *>{f.Home, f.Config, f.Start}[which];

    // Counts pixels matching the caption colour of the button's current state along column 2 and
    // row 2, skipping 6 pixels at each end to stay clear of the rounded corners.
    const auto frameDots = [button](const QImage &img) {
        const QColor caption =
            ButtonStyleAttributes(QStringLiteral("Talmerick"), QStringLiteral("Primary"),
                                  button->property("appearance").toString())[button->currentState()]
                .TextColor;
        int dots = 0;
        for (int y = 6; y < img.height() - 6; ++y)
            dots += img.pixelColor(2, y).rgb() == caption.rgb();
        for (int x = 6; x < img.width() - 6; ++x)
            dots += img.pixelColor(x, 2).rgb() == caption.rgb();
        return dots;
    };
    // Sets the row's appearance through the same property the counter reads back, so both use one
    // scheme.
    button->setProperty("appearance", appearance);
    // Focus moves to the form so the button has none for the first grab.
    f.Form->setFocus(Qt::OtherFocusReason);
    const QImage without = GrabButton(button);
    QCOMPARE(frameDots(without), 0);

    button->setFocus(Qt::ShortcutFocusReason); // focus the keyboard gave
    QVERIFY(button->hasFocus());
    const QImage with = GrabButton(button);
    // A dotted line: a third of its pixels.
    QVERIFY2(frameDots(with) > (with.width() + with.height()) / 8, qPrintable(QString::number(frameDots(with))));
    if (which == 0) {
        QCOMPARE(button->currentState(), TButtonState::Pressed);
        // Column 4 lies inside the frame drawn at column 2 and still shows the Header Pressed
        // fill, Accent.
        QCOMPARE(Hex(with.pixelColor(4, with.height() / 2)), Hex(Accent));
    }
}

// Attaching a menu must leave every pixel of the button unchanged, so no menu indicator is drawn.
void TestTheme::menuDrawsNoIndicator()
{
    TestForm f;
    QVERIFY(f.show());
    const QImage before = GrabButton(f.Start);
    QMenu menu;
    menu.addAction(QStringLiteral("PNG"));
    f.Start->setMenu(&menu);
    QCOMPARE(GrabButton(f.Start), before);
}

// The themed form gains a 2-pixel bar above its layout's contents: Head moves from y 0 to 2 and
// Main, the stretching panel, loses those 2 pixels. QTRY_COMPARE waits because the layout settles
// after ApplyTheme returns.
void TestTheme::accentBarFollowsActivation()
{
    TestForm f;
    QVERIFY(f.show());
    const int mainHeight = f.Main->height();
    QCOMPARE(f.Head->y(), 0);

    ApplyTheme(f.Form.get(), true);
    TTheme *theme = FindTheme(f.Form.get());
    QVERIFY(theme);
    QWidget *bar = theme->accentBar();
    QVERIFY(bar);
    QTRY_COMPARE(f.Head->y(), 2);
    QCOMPARE(bar->geometry(), QRect(0, 0, f.Form->width(), 2));
    QCOMPARE(f.Main->height(), mainHeight - 2);

    // Samples the bar's first row at the left, its second row in the middle and at the right edge,
    // and row 2, which must already be Head's Background, so the bar is exactly two rows tall.
    auto barColours = [&] {
        const QImage img = f.Form->grab(QRect(0, 0, f.Form->width(), 3)).toImage();
        return QStringList{Hex(img.pixelColor(0, 0)), Hex(img.pixelColor(200, 1)),
                           Hex(img.pixelColor(img.width() - 1, 1)), Hex(img.pixelColor(200, 2))};
    };
    const QString blue = Hex(Accent);
    // The inactive bar takes the application's disabled window-text colour; the check guards that
    // it differs from the accent so the two looks can be told apart.
    const QString grey = Hex(QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
    QVERIFY(grey != blue);
    const QString below = Hex(Background);
    QCOMPARE(barColours(), (QStringList{blue, blue, blue, below}));

    // Synthetic activation events toggle the theme without the platform, so this half of the test
    // runs everywhere.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(f.Form.get(), &deactivate);
    QVERIFY(!theme->isActive());
    QCOMPARE(barColours(), (QStringList{grey, grey, grey, below}));

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(f.Form.get(), &activate);
    QCOMPARE(barColours(), (QStringList{blue, blue, blue, below}));

    // Real activation changes, where the platform has them: another window
    // taking the focus turns the bar grey, coming back turns it blue.
    f.Form->activateWindow();
    if (!QTest::qWaitForWindowActive(f.Form.get()))
        QSKIP("The platform does not activate windows");
    // A second window takes activation away from the form.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_COMPARE(barColours(), (QStringList{grey, grey, grey, below}));
    f.Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Form.get()));
    QTRY_COMPARE(barColours(), (QStringList{blue, blue, blue, below}));
}

void TestTheme::applyThemeTwiceAddsOneBar()
{
    TestForm f;
    QVERIFY(f.show());
    ApplyTheme(f.Form.get(), true);
    // Applying again, and again after hiding and showing, must still leave one bar, found by its
    // object name.
    ApplyTheme(f.Form.get(), true);
    f.Form->hide();
    f.Form->show();
    ApplyTheme(f.Form.get(), true);
    QCOMPARE(f.Form->findChildren<QWidget *>(QStringLiteral("ThemeAccentBar")).size(), 1);
    QTRY_COMPARE(f.Head->y(), 2);

    // Another form gets a bar of its own.
    TestForm g;
    // The second form is never shown and still gets its bar.
    ApplyTheme(g.Form.get(), true);
    QCOMPARE(g.Form->findChildren<QWidget *>(QStringLiteral("ThemeAccentBar")).size(), 1);
    QVERIFY(FindTheme(g.Form.get()) != FindTheme(f.Form.get()));

    // A destroyed form takes its theme with it.
    QWidget *gone = g.Form.get();
    g.Form.reset();
    QVERIFY(!FindTheme(gone));
}

// A form without a vertical layout gets the bar laid over its top edge, as
// wide as the form through every resize.
void TestTheme::accentBarWithoutLayout()
{
    // No layout here: the white child covers the whole 300 by 100 form.
    std::unique_ptr<QWidget> form(MakePanel(nullptr, Background));
    auto *child = MakePanel(form.get(), Qt::white);
    child->setGeometry(0, 0, 300, 100);
    form->resize(300, 100);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    ApplyTheme(form.get(), true);
    QWidget *bar = FindTheme(form.get())->accentBar();
    QCOMPARE(bar->geometry(), QRect(0, 0, 300, 2));
    form->resize(420, 120);
    // The bar follows the resize; QTRY_COMPARE waits since the resize may be handled later.
    QTRY_COMPARE(bar->geometry(), QRect(0, 0, 420, 2));
    const QImage img = form->grab().toImage();
    // Row 1 is the accent and row 2 the child's white, so the bar covers the child's top two rows
    // instead of pushing it down.
    QCOMPARE(Hex(img.pixelColor(150, 1)), Hex(Accent));
    QCOMPARE(Hex(img.pixelColor(150, 2)), Hex(Qt::white));
}

// A full QApplication is needed for widgets, grabs and window activation.
QTEST_MAIN(TestTheme)
#include "tst_gui_theme.moc"
