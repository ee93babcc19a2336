/*
 * Finds the English message catalogue in the data folder and installs it into the application
 * once, unless the locale is Korean. The static pointer makes later calls return true without
 * loading again. A missing, unreadable or rejected catalogue returns false, and its translator is
 * deleted.
 */
#include "platform/qt/translation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>
#include <memory>

#include "platform/winpath.h"

namespace platform::qt {

namespace {
constexpr const char* kCatalogue = "translations/audio-bundle_en.qm";
}

QString TranslationFile() {
    const QString path =
        QString::fromStdString(platform::DataFolderOf(kCatalogue)) + QString(kCatalogue);
    return QFileInfo::exists(path) ? path : QString();
}

bool InstallTranslation(const QLocale& locale) {
    if (locale.language() == QLocale::Korean) return false;
    static QTranslator* installed = nullptr;
    if (installed) return true;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString file = TranslationFile();
    if (file.isEmpty() || !translator->load(file) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    installed = translator.release(); // the application owns it
    return true;
}

} // namespace platform::qt
