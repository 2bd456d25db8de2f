/*
 * Runs the two registration functions against a registry made fresh in each case, so no plug-in
 * registered elsewhere can influence the result. One case compares the registered names in their
 * order, after the first function and again after the second. The other looks up the twelve
 * interfaces by type and checks what comes back with a run-time cast. Both cases call
 * RegisterGeneratedPlugins before RegisterDesktopServices, and the expected order depends on that.
 */
#include "generated_plugin_registrant.h"
#include "platform/app_directories.h"
#include "platform/audio_recorder.h"
#include "platform/clipboard.h"
#include "platform/file_opener.h"
#include "platform/file_picker.h"
#include "platform/package_info.h"
#include "platform/platform_brightness.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"
#include "platform/printing.h"
#include "platform/secure_storage.h"
#include "platform/share_sheet.h"
#include "platform/url_launcher.h"
#include "host_test_mode.h"
#include "support/test_suite.h"

#include <QTest>

namespace {

// True when the plug-in found under T's name really implements T: a plug-in registered under
// the wrong name would hand out a pointer of the wrong type without complaint.
template<class T>
bool implements(const PlatformRegistry &registry)
{
    T *found = registry.get<T>();
    // The step up to PlatformPlugin makes dynamic_cast look at the real object; a cast from T to T
    // would be settled at compile time and prove nothing. A missing plug-in gives false.
    return found && dynamic_cast<T *>(static_cast<PlatformPlugin *>(found)) == found;
}

} // namespace

class PluginRegistrantTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registersThePluginsInOrder()
    {
        PlatformRegistry registry;
        RegisterGeneratedPlugins(registry);
        const QStringList nine{
            QStringLiteral("file_picker"),  QStringLiteral("secure_storage"),
            QStringLiteral("open_file"),    QStringLiteral("package_info"),
            QStringLiteral("printing"),     QStringLiteral("audio_recorder"),
            QStringLiteral("share_sheet"),  QStringLiteral("preferences"),
            QStringLiteral("url_launcher"),
        };
        // Compared before the second call, so a desktop service that slipped into the first
        // function fails here. List equality also catches a duplicate or a swapped pair.
        QCOMPARE(registry.registrationOrder(), nine);

        RegisterDesktopServices(registry);
        const QStringList desktopServices{QStringLiteral("clipboard"),
                                          QStringLiteral("directories"),
                                          QStringLiteral("brightness")};
        // The second function may only append: the first nine names keep their places.
        QCOMPARE(registry.registrationOrder(), nine + desktopServices);
    }

    void eachInterfaceFindsItsImplementation()
    {
        PlatformRegistry registry;
        RegisterGeneratedPlugins(registry);
        RegisterDesktopServices(registry);

        QVERIFY(implements<FilePicker>(registry));
        QVERIFY(implements<SecureStorage>(registry));
        QVERIFY(implements<FileOpener>(registry));
        QVERIFY(implements<PackageInfo>(registry));
        QVERIFY(implements<Printing>(registry));
        QVERIFY(implements<AudioRecorder>(registry));
        QVERIFY(implements<ShareSheet>(registry));
        QVERIFY(implements<Preferences>(registry));
        QVERIFY(implements<UrlLauncher>(registry));
        QVERIFY(implements<Clipboard>(registry));
        QVERIFY(implements<AppDirectories>(registry));
        QVERIFY(implements<PlatformBrightness>(registry));
    }
};

QIONGSHU_TEST(PluginRegistrantTest);

#include "plugin_registrant_test.moc"
