#ifndef VTS_UI_WINDOWFRONTEND_H
#define VTS_UI_WINDOWFRONTEND_H

#include <new>

#include "server/RunServer.h"

class Server;
struct ServerOptions;

// The control window as the run's front end, over either platform's ControlWindow (made with
// the module instance, the server and the options; Create, RunMessageLoop and Destroy).
template <class Window, class Instance>
class WindowFrontEnd : public ServerFrontEnd {
public:
    WindowFrontEnd(Instance instance, ServerOptions* options)
        : instance(instance), options(options), window(0)
    {
    }
    ~WindowFrontEnd() { delete window; }

    virtual void Attach(Server* server)
    {
        window = new (std::nothrow) Window(instance, server, options);
    }
    virtual void Run()
    {
        if (window != 0 && window->Create()) {
            window->RunMessageLoop();
        }
    }
    virtual void Detach()
    {
        if (window != 0) {
            window->Destroy();
        }
    }

private:
    WindowFrontEnd(const WindowFrontEnd&);
    WindowFrontEnd& operator=(const WindowFrontEnd&);

    Instance instance;
    ServerOptions* options;
    Window* window;
};

#endif
