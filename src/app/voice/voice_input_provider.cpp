#include "voice/voice_input_provider.h"

VoiceInputProvider::VoiceInputProvider(QObject *parent)
    : QObject(parent)
{
}

void VoiceInputProvider::dispose()
{
    onResult = nullptr;
    onStop = nullptr;
    disconnect(this, &VoiceInputProvider::changed, nullptr, nullptr);
}
