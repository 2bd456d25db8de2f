#pragma once

#include <QObject>
#include <QString>

#include <functional>

enum class VoiceState { idle, recording, paused };

// Observable state of voice dictation, with the receivers of its transcripts.
class VoiceInputProvider : public QObject
{
    Q_OBJECT

public:
    explicit VoiceInputProvider(QObject *parent = nullptr);

    VoiceState state() const { return m_state; }
    const QString &errorMessage() const { return m_errorMessage; }

    // Set by the workspace: every recognised running transcript, and the end of a dictation.
    std::function<void(const QString &)> onResult;
    std::function<void()> onStop;

    void dispose();

Q_SIGNALS:
    void changed();

private:
    VoiceState m_state = VoiceState::idle;
    QString m_errorMessage;
};
