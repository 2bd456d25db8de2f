#pragma once

#include <QWidget>

#include <QCoroTask>

#include <functional>

class ChartProvider;
class Clock;

// The first screen of the home route: shows the name while the place list and the shensha
// meanings load, then hands over to the workspace after at most five seconds.
class LoadingScreen : public QWidget
{
    Q_OBJECT

public:
    // `chartProvider` is looked up only when loading starts, after the first frame.
    LoadingScreen(std::function<ChartProvider &()> chartProvider, std::function<void()> onComplete,
                  Clock &clock, QWidget *parent = nullptr);

    static constexpr std::chrono::milliseconds maxWait{5000};
    static constexpr QRgb background = 0xFF0A0A1A;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _startLoading();
    QCoro::Task<void> awaitLoad(QCoro::Task<void> load);
    void complete();

    std::function<ChartProvider &()> m_chartProvider;
    std::function<void()> onComplete;
    Clock &m_clock;
    int m_pendingLoads = 0;
    bool m_completed = false;
};
