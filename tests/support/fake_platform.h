#pragma once

#include "platform/app_directories.h"
#include "platform/audio_recorder.h"
#include "platform/clipboard.h"
#include "platform/file_opener.h"
#include "platform/file_picker.h"
#include "platform/package_info.h"
#include "platform/platform_brightness.h"
#include "platform/preferences.h"
#include "platform/printing.h"
#include "platform/secure_storage.h"
#include "platform/share_sheet.h"
#include "platform/url_launcher.h"

#include <QHash>
#include <QList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>

// In-memory plug-ins that record what the application asked of the platform.

class FakePreferences : public Preferences
{
public:
    std::optional<QString> getString(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    bool setString(const QString &key, const QString &value) override;
    bool setStringList(const QString &key, const QStringList &value) override;
    bool remove(const QString &key) override;

    QHash<QString, QString> strings;
    QHash<QString, QStringList> lists;
    bool failWrites = false;
};

class FakeSecureStorage : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QHash<QString, QString> values;
    QStringList calls; // "read KEY", "write KEY" or "remove KEY", in the order asked, failed ones too
    bool fail = false; // every call throws, as a locked or missing keychain would
    bool refuseWrites = false; // reads and removals work, storing a value throws
};

class FakeBrightness : public PlatformBrightness
{
public:
    bool isDark() const override { return dark; }
    void setDark(bool value);

    bool dark = false;
};

class FakeClipboard : public Clipboard
{
public:
    void setText(const QString &text) override { copied = text; }
    QString text() const override { return copied; }

    QString copied;
};

class FakeDirectories : public AppDirectories
{
public:
    FakeDirectories();
    QString documentsDir() const override;
    QString userDocumentsDir() const override;
    QString temporaryDir() const override;

private:
    QTemporaryDir m_root;
};

class FakeUrlLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override;

    QList<QUrl> launched;
    bool browserStarts = true;
};

class FakeFileOpener : public FileOpener
{
public:
    bool open(const QString &path) override;

    QStringList opened;
};

class FakeShareSheet : public ShareSheet
{
public:
    QCoro::Task<bool> shareFile(QString path, QString text) override;

    QList<std::pair<QString, QString>> shared; // (path, text)
    bool opens = true;                         // false: as a desktop with no file manager
};

class FakeFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> openFile(QString title, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                 QStringList extensions) override;

    std::optional<PickedFile> nextOpen;  // what the next open dialog "chooses"
    std::optional<QString> nextSavePath; // what the next save dialog "chooses"
    QList<QStringList> askedExtensions;
};

class FakePackageInfo : public PackageInfo
{
public:
    QString appName() const override { return QStringLiteral("琼枢手记"); }
    QString version() const override { return QStringLiteral("1.2.15"); }
};

class FakePrinting : public Printing
{
public:
    bool printHtml(const QString &jobName, const QString &html) override;

    QStringList jobs;
};

class FakeAudioRecorder : public AudioRecorder
{
public:
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(Config config) override;
    QCoro::Task<void> stop() override;
    void dispose() override { disposed = true; }

    bool permission = true;
    bool failStart = false;
    bool running = false;
    bool disposed = false;
    int starts = 0;
    int stops = 0;
    Config lastConfig;
    // When set, a start waits until the test starts this timer, as a slow device would.
    std::shared_ptr<QTimer> startGate;
    // When set, the permission is answered when the test starts this timer, as a system
    // prompt that the user has not answered yet.
    std::shared_ptr<QTimer> permissionGate;
};

// Installs one fake of every plug-in in the process registry for the life of the object.
class FakePlatform
{
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform &) = delete;
    FakePlatform &operator=(const FakePlatform &) = delete;

    std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
    std::shared_ptr<FakeSecureStorage> secureStorage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<FakeBrightness> brightness = std::make_shared<FakeBrightness>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeDirectories> directories = std::make_shared<FakeDirectories>();
    std::shared_ptr<FakeUrlLauncher> urlLauncher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeFileOpener> fileOpener = std::make_shared<FakeFileOpener>();
    std::shared_ptr<FakeShareSheet> shareSheet = std::make_shared<FakeShareSheet>();
    std::shared_ptr<FakeFilePicker> filePicker = std::make_shared<FakeFilePicker>();
    std::shared_ptr<FakePackageInfo> packageInfo = std::make_shared<FakePackageInfo>();
    std::shared_ptr<FakePrinting> printing = std::make_shared<FakePrinting>();
    std::shared_ptr<FakeAudioRecorder> audioRecorder = std::make_shared<FakeAudioRecorder>();
};
