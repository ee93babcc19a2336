#pragma once
// What the driver modules share: the message a failed init leaves, the
// operations they do not have, the host's callbacks, and the reset request
// by which a driver whose server changed its block size or rate, or went
// away, asks the host to stop it and start it again by name.
#include <atomic>
#include <cstdio>
#include <string>

#include "../asio.h"

class AsioDriverBase : public IASIO {
public:
    std::int32_t getDriverVersion() override { return 1; }
    void getErrorMessage(char* message) override {
        std::snprintf(message, 124, "%s", m_error.c_str());
    }
    ASIOError controlPanel() override { return ASE_NotPresent; }
    ASIOError outputReady() override { return ASE_NotPresent; }

protected:
    // For init: keeps the message and fails.
    ASIOBool Fail(const std::string& message) {
        m_error = message;
        return 0;
    }

    // From createBuffers (null from disposeBuffers): the host's callbacks,
    // and whether it takes reset requests.
    void SetCallbacks(const ASIOCallbacks* callbacks) {
        m_hostResets = callbacks && HostSupports(callbacks, kAsioResetRequest);
        m_callbacks.store(callbacks, std::memory_order_release);
    }
    const ASIOCallbacks* Callbacks() const { return m_callbacks.load(std::memory_order_acquire); }
    static bool HostSupports(const ASIOCallbacks* callbacks, std::int32_t selector) {
        return callbacks->asioMessage &&
               callbacks->asioMessage(kAsioSelectorSupported, selector, nullptr, nullptr) == 1;
    }

    // Any thread: the host only notes the request and acts on its own thread.
    void RequestReset() {
        const ASIOCallbacks* callbacks = Callbacks();
        if (callbacks && m_hostResets)
            callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    }

    std::string m_error;

private:
    std::atomic<const ASIOCallbacks*> m_callbacks{nullptr};
    std::atomic<bool> m_hostResets{false};
};
