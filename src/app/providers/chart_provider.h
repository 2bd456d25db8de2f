#pragma once

#include <QObject>

class ApiService;

// Observable chart state: the natal result, the flow-year answer and their merged map.
class ChartProvider : public QObject
{
    Q_OBJECT

public:
    explicit ChartProvider(ApiService &api, QObject *parent = nullptr);

    ApiService &api() const { return m_api; }

Q_SIGNALS:
    void changed();

private:
    ApiService &m_api;
};
