/*
 * Translates widget captions in place by running each text through Translate, walking an object
 * tree depth first, and loads Qt's own translation for a language. TranslateComponent dispatches
 * on the object's class. Combo boxes and item views end the walk at themselves, while every other
 * object also has its children walked. Menus go through TranslateMenuItem, which recurses through
 * actions and sub-menus. InstallQtTranslation keeps the one translator it installed in a
 * function-local static, so each call first removes the one from the call before.
 */
#include "translatewidgets.h"

#include "filelist.h"
#include "translate.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

namespace {

void translateHeaders(QAbstractItemView *view)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    // A TFileListModel keeps its header texts itself: they are read, translated and set back as
    // one list, and the per-section path below is skipped.
    if (auto *files = qobject_cast<TFileListModel *>(model)) {
        QStringList texts = files->headerTexts();
        for (QString &text : texts)
            text = Translate(text);
        files->setHeaderTexts(texts);
        return;
    }
    // For other models each horizontal header is written back with setHeaderData; a model whose
    // setHeaderData refuses (the QAbstractItemModel default returns false) keeps its texts.
    for (int section = 0; section < model->columnCount(); ++section) {
        const QString text = model->headerData(section, Qt::Horizontal).toString();
        model->setHeaderData(section, Qt::Horizontal, Translate(text));
    }
}

} // namespace

void TranslateMenuItem(QAction *item)
{
    if (!item)
        return;
    item->setText(Translate(item->text()));
    // An action that opens a sub-menu recurses into that menu, which recurses into its own
    // actions, so nested menus are covered depth first.
    if (QMenu *sub = item->menu())
        TranslateMenuItem(sub);
}

void TranslateMenuItem(QMenu *menu)
{
    if (!menu)
        return;
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items)
        TranslateMenuItem(item);
}

void TranslateComponent(QObject *component, const QString &language)
{
    // The language is switched before the null check, so a null component with a language only
    // changes the current language.
    if (!language.isEmpty())
        SetCurrentLanguage(language);
    if (!component)
        return;

    if (auto *combo = qobject_cast<QComboBox *>(component)) {
        for (int i = 0; i < combo->count(); ++i)
            combo->setItemText(i, Translate(combo->itemText(i)));
        return;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(component)) {
        translateHeaders(view);
        return;
    }

    // The menu test must come before the window test: a QMenu is a popup and so a window, and
    // would otherwise get only its window title translated.
    if (auto *menu = qobject_cast<QMenu *>(component)) {
        TranslateMenuItem(menu);
        menu->setTitle(Translate(menu->title()));
    } else if (auto *widget = qobject_cast<QWidget *>(component); widget && widget->isWindow()) {
        widget->setWindowTitle(Translate(widget->windowTitle(), QStringLiteral("en")));
    } else if (auto *group = qobject_cast<QGroupBox *>(component)) {
        group->setTitle(Translate(group->title()));
    } else if (auto *label = qobject_cast<QLabel *>(component)) {
        label->setText(Translate(label->text()));
    } else if (auto *button = qobject_cast<QAbstractButton *>(component)) {
        button->setText(Translate(button->text()));
    } else if (auto *action = qobject_cast<QAction *>(component)) {
        action->setText(Translate(action->text()));
    }

    // Reached by every object except combo boxes and item views; children are walked with no
    // language, so the current one stays.
    const QObjectList children = component->children();
    for (QObject *child : children)
        TranslateComponent(child);
}

bool InstallQtTranslation(const QString &language)
{
    // The translator this function installed last; each call removes and deletes it first, so a
    // failed load or English leaves no Qt translation installed.
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (language.isEmpty() || language == QLatin1String("en"))
        return true;
    // The system's own locale where it speaks this language, so that a
    // Taiwanese desktop gets traditional Chinese; else the language's main one.
    const QLocale system = QLocale::system();
    const QLocale locale = LanguageCodeOf(system) == language ? system : QLocale(language);
    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // The unique_ptr owns the translator until a load succeeds; if no folder has a file, it is
    // deleted on return and false comes back.
    auto translator = std::make_unique<QTranslator>();
    for (const QString &folder : folders) {
        // QTranslator::load tries qtbase_ plus each of the locale's UI language names in this
        // folder; the first folder with a match wins, so a file beside the program overrides Qt's
        // install.
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            installed = translator.release();
            QCoreApplication::installTranslator(installed);
            return true;
        }
    }
    return false;
}
