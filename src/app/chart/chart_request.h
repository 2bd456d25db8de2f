#pragma once

// The birth-data and chart-option records sent to the backend's two calculations.

#include "utils/json.h"

#include <QString>

#include <optional>

// A natal chart request. No member has a default: the builder gives every one, and a
// designated initialiser that leaves one out is a -Wmissing-field-initializers warning.
struct ChartRequest
{
    QString birthDate; // YYYY-MM-DD
    QString birthTime; // HH:MM
    double birthLon;
    double birthLat;
    double timezone;
    std::optional<QString> tzId;
    QString xiuMethod;
    QString chartType;
    QString coordSystem;
    std::optional<QString> gender;
    std::optional<QString> city;
    std::optional<QString> name;
    QString dateType;
    QString nodeArrangement;
    QString nodeCalculation;
    QString apogeeCalculation;
    QString ziqiCalculation;
    int childLimit;
    QString mingGongMethod;
    QString shenGongMethod;
    QString jieqiMethod;
    QString dayNightMethod;
    QString timeType;
    double dingxingTolerance;
    double tongluoTolerance;
    bool dstAdjust;
    bool distinguishZiHour;

    // The backend reads the members in this fixed order; "tz_id" is left out when none, and
    // every other absent value is sent as null.
    Json toJson() const;
};

// A flow-year request: the same person and options without the coordinate system, plus the
// flow moment. Its member order differs from ChartRequest's and is kept as the backend has it.
struct LiunianRequest
{
    QString birthDate;
    QString birthTime;
    double birthLon;
    double birthLat;
    double timezone;
    std::optional<QString> tzId;
    QString xiuMethod;
    QString chartType;
    std::optional<QString> name;
    std::optional<QString> city;
    QString dateType;
    QString nodeArrangement;
    QString nodeCalculation;
    QString apogeeCalculation;
    QString ziqiCalculation;
    QString jieqiMethod;
    int childLimit;
    QString mingGongMethod;
    QString shenGongMethod;
    QString dayNightMethod;
    QString timeType;
    double dingxingTolerance;
    double tongluoTolerance;
    int liunianYear;
    int liuyue;
    int liuri;
    QString liushi; // HH:MM
    std::optional<QString> gender;
    bool dstAdjust;
    bool distinguishZiHour;

    Json toJson() const;
};
