#pragma once

class PlatformRegistry;

// Registers the nine platform plug-ins the application is built against, in a fixed order.
void RegisterGeneratedPlugins(PlatformRegistry &registry);

// Registers the desktop services the application also reaches through the platform layer:
// clipboard, documents and temporary directories, and brightness.
void RegisterDesktopServices(PlatformRegistry &registry);
