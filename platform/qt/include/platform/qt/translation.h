#pragma once
// The programs' own texts (some of them Korean) are the source texts. A
// Korean locale shows them as they stand; every other locale gets them in
// English through Qt's translation system, from one catalogue the three
// programs share ("translations/audio-bundle_en.qm" in the data folders).
#include <QLocale>
#include <QString>

namespace platform::qt {

// The catalogue's path, or empty when no data folder holds it.
QString TranslationFile();
// Installs the English catalogue on the application unless locale is
// Korean; true when one was installed. Call once the application exists.
bool InstallTranslation(const QLocale& locale = QLocale::system());

} // namespace platform::qt
