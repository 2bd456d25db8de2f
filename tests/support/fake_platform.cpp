/*
 * Fakes of the platform plug-ins that answer from public fields a test sets and note many of the
 * requests they get. FakePlatform puts its fakes in the process-wide registry and empties it on
 * destruction, so two must not be alive at once. The asynchronous calls are coroutines that run as
 * soon as they are called, and only those of the recorder can be held back, by a timer the test
 * controls.
 */
#include "support/fake_platform.h"

#include "platform/platform_registry.h"

#include <QCoroTimer>
#include <QDir>

#include <stdexcept>

namespace {

// Holds the caller until the test starts the gate's timer with no delay; passes at once
// without a gate.
QCoro::Task<void> passGate(std::shared_ptr<QTimer> gate)
{
    // The gate is held by value in the coroutine's frame, so the timer outlives the wait even if
    // the test resets its own pointer.
    if (!gate)
        co_return;
    gate->setSingleShot(true);
    // QCoro passes a timer that is not running without waiting: this one runs until the test
    // restarts it, for longer than any test.
    if (!gate->isActive())
        gate->start(std::chrono::hours(1));
    // QCoro's own timer awaiter, not the generic signal one: that binds a reference to the
    // private-signal tag Qt passes as a null argument, which UBSan rightly reports.
    QTimer &timer = *gate;
    co_await timer;
}

} // namespace

std::optional<QString> FakePreferences::getString(const QString &key) const
{
    const auto it = strings.constFind(key);
    // A stored empty string comes back as a value; only a missing key gives nullopt.
    return it == strings.cend() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<QStringList> FakePreferences::getStringList(const QString &key) const
{
    const auto it = lists.constFind(key);
    return it == lists.cend() ? std::nullopt : std::optional<QStringList>(*it);
}

bool FakePreferences::setString(const QString &key, const QString &value)
{
    if (failWrites)
        return false;
    strings.insert(key, value);
    return true;
}

bool FakePreferences::setStringList(const QString &key, const QStringList &value)
{
    if (failWrites)
        return false;
    lists.insert(key, value);
    return true;
}

bool FakePreferences::remove(const QString &key)
{
    if (failWrites)
        return false;
    // Strings and lists are separate tables that may hold the same key, so removal clears it from
    // both.
    strings.remove(key);
    lists.remove(key);
    return true;
}

QCoro::Task<std::optional<QString>> FakeSecureStorage::read(QString key)
{
    calls.append(QStringLiteral("read ") + key);
    // Thrown inside a coroutine, this is kept in the task and reaches the caller at its co_await,
    // not at the call.
    if (fail)
        throw std::runtime_error("keychain unavailable");
    const auto it = values.constFind(key);
    co_return it == values.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> FakeSecureStorage::write(QString key, QString value)
{
    calls.append(QStringLiteral("write ") + key);
    // Tested before refuseWrites, so this message wins when both are set.
    if (fail)
        throw std::runtime_error("keychain unavailable");
    if (refuseWrites)
        throw std::runtime_error("keychain: the item could not be stored");
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> FakeSecureStorage::remove(QString key)
{
    calls.append(QStringLiteral("remove ") + key);
    if (fail)
        throw std::runtime_error("keychain unavailable");
    values.remove(key);
    co_return;
}

void FakeBrightness::setDark(bool value)
{
    dark = value;
    // Sent even when the value stays the same. Setting the field directly sends nothing.
    Q_EMIT changed();
}

FakeDirectories::FakeDirectories()
{
    QDir(m_root.path()).mkpath(QStringLiteral("documents"));
    QDir(m_root.path()).mkpath(QStringLiteral("tmp"));
}

QString FakeDirectories::documentsDir() const
{
    return m_root.filePath(QStringLiteral("documents"));
}

QString FakeDirectories::userDocumentsDir() const
{
    // Differs from documentsDir() only in case. The constructor does not create this one, so where
    // case counts it is missing until something makes it.
    return m_root.filePath(QStringLiteral("Documents"));
}

QString FakeDirectories::temporaryDir() const
{
    return m_root.filePath(QStringLiteral("tmp"));
}

bool FakeUrlLauncher::launch(const QUrl &url)
{
    // Noted before the answer, so a launch that reports failure is in the list too.
    launched.append(url);
    return browserStarts;
}

bool FakeFileOpener::open(const QString &path)
{
    opened.append(path);
    return true;
}

QCoro::Task<bool> FakeShareSheet::shareFile(QString path, QString text)
{
    shared.append({path, text});
    co_return opens;
}

QCoro::Task<std::optional<FilePicker::PickedFile>> FakeFilePicker::openFile(QString, QStringList extensions)
{
    askedExtensions.append(extensions);
    // The choice is used up: a second dialog gets nullopt unless the test sets another.
    co_return std::exchange(nextOpen, std::nullopt);
}

QCoro::Task<std::optional<QString>> FakeFilePicker::saveFile(QString, QString, QStringList extensions)
{
    // Open and save dialogs add to the same list, in the order they were asked.
    askedExtensions.append(extensions);
    co_return std::exchange(nextSavePath, std::nullopt);
}

bool FakePrinting::printHtml(const QString &jobName, const QString &)
{
    jobs.append(jobName);
    return true;
}

QCoro::Task<bool> FakeAudioRecorder::hasPermission()
{
    std::shared_ptr<QTimer> gate = permissionGate;
    co_await passGate(gate);
    // Read after the gate, so the test can still decide the answer while the caller waits.
    co_return permission;
}

QCoro::Task<void> FakeAudioRecorder::start(Config config)
{
    // Counted before the gate, so a test can see that a start is pending while running is still
    // false.
    ++starts;
    lastConfig = config;
    std::shared_ptr<QTimer> gate = startGate;
    co_await passGate(gate);
    // Also read after the gate. A failed start has been counted and its config kept, but running
    // stays as it was.
    if (failStart)
        throw std::runtime_error("microphone unavailable");
    running = true;
    co_return;
}

QCoro::Task<void> FakeAudioRecorder::stop()
{
    ++stops;
    // The flag is cleared before the signal, so a slot sees the recorder stopped, and a second
    // stop only raises the count.
    if (std::exchange(running, false))
        Q_EMIT streamEnded();
    co_return;
}

FakePlatform::FakePlatform()
{
    auto &registry = PlatformRegistry::instance();
    // Drops whatever was registered before, so a plug-in not published below is absent rather than
    // left over.
    registry.clear();
    registry.publish(QString::fromLatin1(FilePicker::pluginName), filePicker);
    registry.publish(QString::fromLatin1(SecureStorage::pluginName), secureStorage);
    registry.publish(QString::fromLatin1(FileOpener::pluginName), fileOpener);
    registry.publish(QString::fromLatin1(PackageInfo::pluginName), packageInfo);
    registry.publish(QString::fromLatin1(Printing::pluginName), printing);
    registry.publish(QString::fromLatin1(AudioRecorder::pluginName), audioRecorder);
    registry.publish(QString::fromLatin1(ShareSheet::pluginName), shareSheet);
    registry.publish(QString::fromLatin1(Preferences::pluginName), preferences);
    registry.publish(QString::fromLatin1(UrlLauncher::pluginName), urlLauncher);
    registry.publish(QString::fromLatin1(Clipboard::pluginName), clipboard);
    registry.publish(QString::fromLatin1(AppDirectories::pluginName), directories);
    registry.publish(QString::fromLatin1(PlatformBrightness::pluginName), brightness);
}

FakePlatform::~FakePlatform()
{
    // Runs before the members are destroyed, so the registry is emptied while the fakes still
    // exist.
    PlatformRegistry::instance().clear();
}
