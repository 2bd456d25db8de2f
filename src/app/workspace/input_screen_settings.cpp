/*
 * Keeps the options in step between the settings page, the locally stored text and the copy on the
 * server. Edits go into m_state first, after which they are stored or passed on through
 * _onSettingChanged; stored and downloaded texts come back through AppSettings. Both cloud actions
 * must first pass confirmCloudAction, which asks for a sign-in and then for consent. Coroutines
 * that use the screen again after a wait check a QPointer to it before touching any member.
 */
#include "workspace/input_screen.h"

#include "account/auth_provider.h"
#include "account/login_dialog.h"
#include "backend/api_exception.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "chart/chart_provider.h"
#include "chart/chart_result.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "workspace/app_settings.h"
#include "workspace/settings_options.h"
#include "workspace/settings_page.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace {

// The twelve growth stages share the meaning table but are no shensha of their own.
const QSet<QString> &growthStages()
{
    static const QSet<QString> stages{
        QStringLiteral("长生"), QStringLiteral("沐浴"), QStringLiteral("冠带"), QStringLiteral("临官"),
        QStringLiteral("帝旺"), QStringLiteral("衰"),   QStringLiteral("病"),   QStringLiteral("死"),
        QStringLiteral("墓"),   QStringLiteral("绝"),   QStringLiteral("胎"),   QStringLiteral("养"),
    };
    return stages;
}

// Rethrowing is the way to get the type back out of an exception_ptr, which must not be null. An
// ApiException supplies its own message; everything else goes through failureText.
QString cloudFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &apiError) {
        return apiError.userMessage();
    } catch (...) {
        return failureText(std::current_exception());
    }
}

// One decimal always: 2 becomes "2.0", and 1.26 becomes "1.3".
QString toleranceText(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

// Takes the names from the backend's meanings when it sent some and from the built-in table
// otherwise, so the result can change once the meanings arrive. Growth stages and the names in
// _xingyaoShenshaNames are left out.
QStringList InputScreen::_allShenshaNames() const
{
    QStringList names;
    const std::shared_ptr<const Json> &meanings = m_chart.shenshaMeanings();
    std::optional<NameTexts> fromBackend;
    if (meanings)
        fromBackend = ShenshaMeanings::read(*meanings).defaultMeanings;
    // The built-in meaning table names exactly the names of the built-in category table.
    const QStringList all = fromBackend ? fromBackend->names()
                                        : ChartOptions::builtInShenshaCategories()->orderedKeys();
    for (const QString &name : all) {
        if (!growthStages().contains(name) && !m_state._xingyaoShenshaNames.contains(name))
            names.append(name);
    }
    // unique removes only equal neighbours, so the sort must come first: B, A, B becomes A, B, B
    // and then A, B.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Falls back to the built-in table both when no meanings have arrived and when they contain no
// categories. A name without a category is kept with an empty one, and the backend's order of
// names is preserved.
SettingNames InputScreen::_getCategories() const
{
    const std::shared_ptr<const Json> &meanings = m_chart.shenshaMeanings();
    if (meanings) {
        const std::optional<NameTexts> categories = ShenshaMeanings::read(*meanings).categories;
        if (categories) {
            OrderedNames table;
            for (const QString &name : categories->names())
                table.set(name, categories->value(name).value_or(QString()));
            return std::make_shared<const OrderedNames>(std::move(table));
        }
    }
    return ChartOptions::builtInShenshaCategories();
}

Json InputScreen::_buildSettingsMap() const
{
    return AppSettings::build(m_state, m_state._xingyaoShenshaNames);
}

void InputScreen::_applySettingsMap(const Json &settings)
{
    AppSettings::apply(m_state, settings, _allShenshaNames());
    setToleranceTexts();
}

// Writing the texts does not run onToleranceEdited, so the rounding stays on screen: a tolerance
// of 1.26 reads "1.3" but keeps its value in m_state.
void InputScreen::setToleranceTexts()
{
    _dingxingController->setText(toleranceText(m_state.dingxingTolerance));
    _tongluoController->setText(toleranceText(m_state.tongluoTolerance));
}

// Contains no wait, so the settings have been written, or the failure logged, by the time the call
// returns. The Task form lets callers await it or run it detached.
QCoro::Task<void> InputScreen::_saveSettings()
{
    storeSettings();
    co_return;
}

// Failures end in the log and are not reported to the caller. The try also covers building and
// encoding the map, not just the write.
void InputScreen::storeSettings() const
{
    try {
        if (!AppSettings::writeStored(AppSettings::encode(_buildSettingsMap())))
            qWarning().noquote() << QStringLiteral("[Settings] the settings could not be stored");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Settings] save failed: ")
                                    + Async::exceptionText(std::current_exception());
    }
}

QCoro::Task<void> InputScreen::_loadSettings()
{
    try {
        const std::optional<QString> stored = AppSettings::readStored();
        if (!stored) {
            // With nothing stored yet, every known name is enabled in both layers. Which names are
            // known depends on whether the backend's meanings are already there.
            const QStringList all = _allShenshaNames();
            m_state.enabledNatalShensha = std::make_shared<const OrderedNameSet>(all);
            m_state.enabledLiunianShensha = std::make_shared<const OrderedNameSet>(all);
            co_return;
        }
        // Decoding comes before applying, so an exception from decodeObject leaves all options
        // untouched.
        _applySettingsMap(AppSettings::decodeObject(*stored));
    } catch (...) {
        // What was applied before the bad value stays; the defaults hold for the rest.
        qInfo().noquote() << QStringLiteral("[Settings] stored settings only partly applied: ")
                                 + Async::exceptionText(std::current_exception());
    }
}

QCoro::Task<bool> InputScreen::askToSignIn()
{
    const bool signedIn = co_await LoginDialog::show(this, m_auth);
    co_return signedIn;
}

// Makes sure that m_api carries a token before a cloud call. A hidden screen gets false without a
// dialog, and a successful dialog is not enough by itself: the token must really be there
// afterwards.
QCoro::Task<bool> InputScreen::_ensureLoginForSettings()
{
    QPointer<InputScreen> self(this);
    if (!isVisible())
        co_return false;
    if (m_auth.token()) {
        m_api.setToken(m_auth.token());
        co_return true;
    }
    const bool signedIn = co_await askToSignIn();
    // self has to be tested first, because m_auth is reached through the screen, which may have
    // been destroyed while the dialog was open.
    if (!self || !signedIn || !m_auth.token())
        co_return false;
    m_api.setToken(m_auth.token());
    co_return true;
}

// Asks for the sign-in before the question, so nobody confirms an action that then cannot start.
// The strings are taken by value so that the coroutine owns them across both waits. False covers a
// refused sign-in, a refused question and a screen that is gone.
QCoro::Task<bool> InputScreen::confirmCloudAction(QString title, QString question)
{
    QPointer<InputScreen> self(this);
    const bool ready = co_await _ensureLoginForSettings();
    if (!self || !ready)
        co_return false;
    const bool confirmed = co_await showConfirmDialog(this, title, question, QStringLiteral("确定"));
    co_return self && confirmed;
}

QCoro::Task<void> InputScreen::_uploadSettingsToCloud()
{
    QPointer<InputScreen> self(this);
    const bool go = co_await confirmCloudAction(QStringLiteral("保存配置"),
                                                QStringLiteral("将覆盖服务器配置，确定继续？"));
    if (!self || !go)
        co_return;
    // Encoded only after the confirmation, so the upload contains the options as they are at that
    // moment.
    const QString text = AppSettings::encode(_buildSettingsMap());
    std::exception_ptr failure;
    try {
        co_await m_api.uploadSettings(text);
    } catch (...) {
        // A cancelled task leaves here by exception and shows no message; other failures are kept
        // for the snack bar below.
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    SnackBar::show(this, failure ? QStringLiteral("保存失败: ") + cloudFailureText(failure)
                                 : QStringLiteral("配置已保存到服务器"));
}

QCoro::Task<void> InputScreen::_downloadSettingsFromCloud()
{
    QPointer<InputScreen> self(this);
    const bool go = co_await confirmCloudAction(QStringLiteral("下载配置"),
                                                QStringLiteral("将覆盖本地配置，确定继续？"));
    if (!self || !go)
        co_return;
    std::exception_ptr failure;
    try {
        const QString text = co_await m_api.downloadSettings();
        // The download may outlast the screen, and the lines that follow read and write its
        // members.
        if (!self)
            co_return;
        const Json settings = AppSettings::decodeObject(text);
        // Applied to a copy and taken over whole: a bad value anywhere in the download leaves the
        // options, the chart and the next save as they were (the stored copy's load, in
        // contrast, keeps the keys before a bad one).
        ChartOptions downloaded = m_state;
        AppSettings::apply(downloaded, settings, _allShenshaNames());
        // Replaces only the ChartOptions part of m_state; the members it has beyond that base stay
        // as they are.
        static_cast<ChartOptions &>(m_state) = std::move(downloaded);
        setToleranceTexts();
        refresh();
        co_await _saveSettings();
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    SnackBar::show(this, failure ? QStringLiteral("下载失败: ") + cloudFailureText(failure)
                                       + QStringLiteral("（可能尚未上传过配置）")
                                 : QStringLiteral("配置已从服务器下载并应用"));
}

// Meant to run once, through buildPageOnce: another call would wrap the tolerance fields again and
// add a second connection to the theme notifier. The categories are passed as a function, so the
// page can ask for the current table each time.
QWidget *InputScreen::_buildSettings()
{
    QWidget *dingxing = _numField(QStringLiteral("度"), _dingxingController, [this](const QString &text) {
        onToleranceEdited(&ChartOptions::dingxingTolerance, 1.5, text);
    });
    QWidget *tongluo = _numField(QStringLiteral("度"), _tongluoController, [this](const QString &text) {
        onToleranceEdited(&ChartOptions::tongluoTolerance, 2.0, text);
    });
    std::function<SettingNames()> categories = [this] { return _getCategories(); };
    m_settingsPage = new SettingsPage(m_state, dingxing, tongluo, std::move(categories));
    connect(m_settingsPage, &SettingsPage::optionPicked, this, &InputScreen::onOptionPicked);
    connect(m_settingsPage, &SettingsPage::themePicked, this, &InputScreen::onThemePicked);
    connect(m_settingsPage, &SettingsPage::displayEdited, this, &InputScreen::onDisplayEdited);
    connect(m_settingsPage, &SettingsPage::uploadRequested, this,
            [this] { Async::runDetached(_uploadSettingsToCloud()); });
    connect(m_settingsPage, &SettingsPage::downloadRequested, this,
            [this] { Async::runDetached(_downloadSettingsFromCloud()); });
    // The planet rows show the chart colours of the theme in force, which the platform's
    // brightness can change under the "system" key.
    connect(&themeNotifier(), &ThemeNotifier::changed, this, &InputScreen::refreshSettings);
    return m_settingsPage;
}

// Does nothing until the page has been built, so refreshPages and the theme notifier may call it
// at any time.
void InputScreen::refreshSettings()
{
    if (m_settingsPage)
        m_settingsPage->refresh(themeNotifier().value(), _allShenshaNames());
}

// applyPick must stay on the left of the &&, because it is what stores the choice; the other way
// round, picks made outside liunian mode would be lost. Where it returns true, liunian mode is
// left, and the flag in m_state and the chart's mode change together.
void InputScreen::onOptionPicked(const QString &key, const QString &code)
{
    if (SettingsOptions::applyPick(m_state, key, code) && m_state._isLiunian) {
        m_state._isLiunian = false;
        m_chart.setMode(false);
    }
    refresh();
    Async::runDetached(_onSettingChanged());
}

void InputScreen::onThemePicked(const QString &key)
{
    Async::runDetached(saveTheme(key));
    refresh();
    Async::runDetached(_onSettingChanged());
}

void InputScreen::onToleranceEdited(double ChartOptions::*option, double fallback,
                                    const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // "inf" and "nan" read as numbers but have no JSON form: they would spoil the stored text.
    m_state.*option = ok && std::isfinite(value) ? value : fallback;
    Async::runDetached(_onSettingChanged());
}

// Display choices are redrawn and stored directly, without going through _onSettingChanged as the
// other edits do.
void InputScreen::onDisplayEdited()
{
    refresh();
    Async::runDetached(_saveSettings());
}
