#pragma once
// The application's controller class: the framework's controller plus the bridge (`fInterface`),
// which it owns. The application delegate derives from it.

#include "foundation/QvError.h"
#include "shell/framework/ZEL_AppController.h"

#include <memory>
#include <string>

class Interface;

class ZELAppControllerWrapper : public ZEL_AppController
{
public:
    // The framework's controller; there is nothing here that can fail, so `error` is never set.
    explicit ZELAppControllerWrapper(QvError* error);
    ~ZELAppControllerWrapper() override;

    // Switches the harness sets: under test the program reports the version "1.0 b1", so update
    // checks compare against a fixed version.
    static bool isTesting();
    static void setIsTesting(bool testing);
    // Under user-interface tests windows are not restored across launches. False in the program;
    // tests switch it.
    static bool isUITesting();
    static void setIsUITesting(bool testing);

    // Under test "1.0 b1"; otherwise the bridge's (the back end's build version).
    NumVersionVariant versionAsNumVersionVariant() const override;
    // The back end's raw build version text.
    std::string versionAsString() const override;

    Interface* fInterface() const { return fInterfacePtr.get(); }
    void setFInterface(std::unique_ptr<Interface> bridge);

protected:
    // Destroys the bridge, and with it the back end.
    void releaseInterface();

private:
    std::unique_ptr<Interface> fInterfacePtr;
};
