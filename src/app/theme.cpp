/*
 * Draws a thin strip across the top of each themed form, in the accent colour while its window is
 * active and in the palette's disabled window-text colour otherwise. ApplyTheme makes one TTheme
 * per form and keeps it in a static list that owns it. A form's destruction removes its theme from
 * that list, and DoneTheme, run as a post routine that InitTheme registers, clears the list and
 * unregisters the button family. TTheme puts the bar first in a top-to-bottom box layout, or else
 * lays it over the top edge and resizes it from its event filter. ButtonStyleAttributes asks the
 * named registered family for attributes, falling back to a fixed default.
 */
#include "theme.h"

#include "platform_window.h"
#include "themetalmerick.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// Height in pixels, used both for the fixed height and for the overlay geometry.
constexpr int AccentBarHeight = 2;

// Owns every theme made by ApplyTheme.
std::vector<std::unique_ptr<TTheme>> &ThemeList()
{
    static std::vector<std::unique_ptr<TTheme>> list;
    return list;
}

void DropTheme(TTheme *theme)
{
    auto &list = ThemeList();
    // Erasing the owning pointer deletes the theme; a pointer not in the list is ignored.
    auto it = std::find_if(list.begin(), list.end(), [theme](const auto &t) { return t.get() == theme; });
    if (it != list.end())
        list.erase(it);
}

// A solid strip in one colour.
class TAccentBar : public QWidget
{
  public:
    explicit TAccentBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("ThemeAccentBar"));
        setFixedHeight(AccentBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // paintEvent fills the whole rect, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void setColor(const QColor &c)
    {
        // Repaints only when the colour actually changes.
        if (c != FColor) {
            FColor = c;
            update();
        }
    }

  protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), FColor); }

  private:
    QColor FColor;
};

// Makes InitTheme register the family and the post routine once. DoneTheme resets it so InitTheme
// can run again.
bool Initialised = false;

} // namespace

void InitTheme()
{
    if (Initialised)
        return;
    Initialised = true;
    RegisterButtonFamily(std::make_unique<TTalmerickButtonStyles>());
    qAddPostRoutine(DoneTheme);
}

void DoneTheme()
{
    ThemeList().clear();
    UnregisterButtonFamily(QStringLiteral("Talmerick"));
    Initialised = false;
}

TButtonAttributes ButtonStyleAttributes(const QString &family, const QString &buttonClass,
                                        const QString &appearance)
{
    // An unknown family gets the fallback's attributes with the appearance forced to "Normal".
    if (const TButtonFamily *f = FindButtonFamily(family))
        return f->attributes(family, buttonClass, appearance);
    static const TTalmerickButtonStyles fallback;
    return fallback.attributes(family, buttonClass, QStringLiteral("Normal"));
}

TTheme::TTheme(QWidget *form) : FForm(form), FActiveColor(QColor::fromRgb(ThemeAccentRgb))
{
    RequestDarkTitleBar(form);

    auto *bar = new TAccentBar(form);
    FShape = bar;
    // Null when the form has no layout or a layout that is not a box.
    auto *box = qobject_cast<QBoxLayout *>(form->layout());
    if (box && box->direction() == QBoxLayout::TopToBottom) {
        box->insertWidget(0, bar);
    } else {
        // No vertical layout to take the bar: lay it over the top edge.
        FTrackGeometry = true;
        bar->setGeometry(0, 0, form->width(), AccentBarHeight);
        bar->raise();
    }
    bar->show();

    form->installEventFilter(this);
    // A theme lives no longer than its form: it leaves the list with it.
    connect(form, &QObject::destroyed, this, [this] {
        FForm = nullptr;
        DropTheme(this);
    });
    updateAccentBar();
}

TTheme::~TTheme()
{
    if (FForm)
        FForm->removeEventFilter(this);
}

QWidget *TTheme::accentBar() const
{
    return FShape;
}

bool TTheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FForm) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            FIsActive = true;
            updateAccentBar();
            break;
        case QEvent::WindowDeactivate:
            FIsActive = false;
            updateAccentBar();
            break;
        // Reads the state from the form instead of assuming it.
        case QEvent::ActivationChange:
            FIsActive = FForm->isActiveWindow();
            updateAccentBar();
            break;
        // A palette change may alter the inactive grey, so the colour is re-read.
        case QEvent::ApplicationPaletteChange:
            updateAccentBar();
            break;
        case QEvent::Resize:
            if (FTrackGeometry && FShape)
                FShape->setGeometry(0, 0, FForm->width(), AccentBarHeight);
            break;
        default:
            break;
        }
    }
    // Never consumes the event; the form still gets every event.
    return QObject::eventFilter(watched, event);
}

void TTheme::updateAccentBar()
{
    // FShape is only ever set to a TAccentBar in the constructor, which is what makes this cast
    // hold.
    auto *bar = static_cast<TAccentBar *>(FShape.data());
    if (!bar)
        return;
    // Disabled window text is the platform's "grey text" colour.
    bar->setColor(FIsActive ? FActiveColor
                            : QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
}

void ApplyTheme(QWidget *form, bool clearShowHandler)
{
    if (!form)
        return;
    auto &list = ThemeList();
    // Only a theme made with clearShowHandler set blocks another. For example, ApplyTheme(f,
    // false) twice gives f two themes and two bars, while ApplyTheme(f, true) twice gives one.
    const bool done = std::any_of(list.begin(), list.end(), [form](const auto &t) {
        return t->form() == form && t->clearedShowHandler();
    });
    if (done)
        return;
    auto theme = std::make_unique<TTheme>(form);
    theme->setClearedShowHandler(clearShowHandler);
    list.push_back(std::move(theme));
}

TTheme *FindTheme(const QWidget *form)
{
    // The first theme made for the form, or nullptr when none is.
    for (const auto &t : ThemeList())
        if (t->form() == form)
            return t.get();
    return nullptr;
}
