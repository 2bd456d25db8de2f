#pragma once

#include <QCoroTask>
#include <QToolButton>
#include <QWidget>

#include <optional>

class VoiceInputProvider;
enum class VoiceState;

// The microphone toggle: starts a dictation, resumes a paused one, stops a running one, and
// tells the user when a dictation begins or ends with an error.
class MicButton : public QToolButton
{
    Q_OBJECT

public:
    MicButton(VoiceInputProvider &voice, double size, QWidget *parent = nullptr);

    void refresh();

private:
    void onPressed();
    QCoro::Task<void> startDictation();
    void announce(VoiceState state);

    VoiceInputProvider &m_voice;
    double m_size;
    std::optional<VoiceState> _lastState;
};

// The pause/resume and stop pair of a running dictation; it takes no room while idle.
class VoiceControlButtons : public QWidget
{
    Q_OBJECT

public:
    explicit VoiceControlButtons(VoiceInputProvider &voice, QWidget *parent = nullptr);

    QToolButton *pauseButton() const { return m_pause; }
    QToolButton *stopButton() const { return m_stop; }
    QSize sizeHint() const override;

    void refresh();

private:
    VoiceInputProvider &m_voice;
    QToolButton *m_pause;
    QToolButton *m_stop;
};

// The microphone followed by the pair, right-aligned, as the workspace's top bars show them.
QWidget *buildVoiceTopControls(VoiceInputProvider &voice, QWidget *parent);
