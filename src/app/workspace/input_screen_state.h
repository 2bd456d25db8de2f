#pragma once

// What the user works with in the workspace: birth data, chart options, flow-year target and view state, with the pure rules that turn them into requests and texts.

#include "chart/chart_request.h"
#include "workspace/chart_options.h"
#include "utils/json.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

// The string-keyed map of birth data and options that one calculation is built from; both
// requests of that calculation read it, so they describe the same chart. It is never sent.
using ChartPayload = Json;

// The workspace's own fields; the text fields (name, coordinates, notes) live in their editors.
struct InputScreenState : ChartOptions
{
    // Birth data. The base date-time is what the form or an opened case last set; 排盘 copies
    // it back, dropping the time popup's steps.
    QString _gender = QStringLiteral("男");
    int _birthYear = 2000;
    int _birthMonth = 1;
    int _birthDay = 1;
    int _birthHour = 0;
    int _birthMinute = 0;
    int _baseYear = 2000;
    int _baseMonth = 1;
    int _baseDay = 1;
    int _baseHour = 0;
    int _baseMinute = 0;
    QString _birthDateType = QStringLiteral("solar");
    // The calendar of the base date-time: a step of the time popup casts a lunar birth by its
    // solar date, and 排盘 returns to the lunar date entered.
    QString _baseDateType = QStringLiteral("solar");
    double _lon = 120;
    double _lat = 40;
    double _tz = 8;
    std::optional<QString> _tzId;
    QString _city;
    bool _coordFallback = false;
    bool _savingArchive = false;

    // The flow-year target sent with every flow-year request.
    int _liunianYear = 2000;
    int _liunianMonth = 1;
    int _liunianDay = 1;
    int _liunianHour = 0;
    int _liunianMinute = 0;

    // View state.
    QString _selectedPanel = QStringLiteral("birth");
    bool _collapsed = true;
    bool _isLiunian = false;

    // Calculation state.
    bool _silentRunning = false;
    bool _silentRerun = false;
    // A request that wanted the natal chart came during a run: the rerun computes it too.
    bool _silentRerunNatal = false;
    // The offset and zone the last silent pass was built with.
    std::optional<std::pair<double, std::optional<QString>>> _lastSilentZone;
    bool _autoCalculated = false;
    QSet<QString> _xingyaoShenshaNames;
    std::optional<qint64> _lastSettingChange; // on the monotonic clock, in milliseconds

    // The case library's open case, its id and whether it is still being fetched.
    std::optional<Json> _detailCase;
    std::optional<qint64> _detailId;
    bool _detailLoading = false;

    // Sets the birth, base and flow-year date-times to one moment.
    void setAllDateTimes(const QDateTime &moment);
    // Sets the birth and base date-times together.
    void setBirthAndBase(int year, int month, int day, int hour, int minute);
    // Sets the calendar of the birth and base date-times together.
    void setBirthAndBaseDateType(const QString &dateType);
    void copyBaseIntoBirth();

    ChartPayload _buildPayload(const QString &nameText) const;
    static ChartRequest chartRequestFrom(const ChartPayload &payload);
    LiunianRequest _buildLiunianReq(const ChartPayload &payload) const;
    std::optional<QString> _genderForRequest() const;
    static QString coordSystemFor(const QString &xiuMethod);
    // The transformed-star names the chart lists in its shensha block.
    static QSet<QString> _extractXingyaoShenshaNames(const Json *chart);

    // 8 → "8", 5.5 → "5.5": whole offsets without decimals, others in their shortest form.
    static QString _fmtTz(double tz);
    static QString dateText(int year, int month, int day);
    static QString timeText(int hour, int minute);
    // The date box: "农历 " before a lunar date, then year-month-day hour:minute.
    QString dateBoxText() const;
    // The place box; empty while no place is chosen.
    QString placeText() const;
    // birthTime, lon, lat and tz as the summary panel reads them.
    Json reportBirthInfo() const;

    // A line break after every 。！？, blank pieces dropped, the rest joined by line feeds.
    static QString _segmentParagraphs(const QString &text);
};
