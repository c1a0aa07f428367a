#pragma once

// The host services the module is given: the simulated Vectorworks' own,
// except that a dialog run is announced to the headless host just before it
// opens and just after it closes, so that what the plug-in showed is reported
// in the order it happened (a message shown before a prompt, the prompt, a
// message shown after it).

#include <functional>

#include "sdk/host.h"

namespace RGSyncHeadless {

class ReportingHost final : public VWSdk::IHost {
public:
    ReportingHost(VWSdk::IHost& inner, std::function<void()> around_dialog)
        : inner_(inner), interface_(inner, std::move(around_dialog)) {}

    VWSdk::ISettingsService& Settings() override { return inner_.Settings(); }
    VWSdk::IDocumentService& Document() override { return inner_.Document(); }
    VWSdk::IInterfaceService& Interface() override { return interface_; }
    VWSdk::IObjectService& Objects() override { return inner_.Objects(); }
    VWSdk::IRecordService& Records() override { return inner_.Records(); }
    VWSdk::ILayerService& Layers() override { return inner_.Layers(); }
    VWSdk::IComponent* QueryComponent(const VWSdk::InterfaceId& id) override {
        return inner_.QueryComponent(id);
    }

private:
    class ReportingInterface final : public VWSdk::IInterfaceService {
    public:
        ReportingInterface(VWSdk::IHost& inner, std::function<void()> around_dialog)
            : inner_(inner), around_dialog_(std::move(around_dialog)) {}

        VWSdk::DialogId CreateModalDialog(const std::string& title, const std::string& default_button,
                                          const std::string& cancel_button) override {
            return inner_.Interface().CreateModalDialog(title, default_button, cancel_button);
        }
        void AddStaticText(VWSdk::DialogId dialog, int32_t item, const std::string& text,
                           int32_t width) override {
            inner_.Interface().AddStaticText(dialog, item, text, width);
        }
        void AddEditText(VWSdk::DialogId dialog, int32_t item, const std::string& text, int32_t width,
                         int32_t height) override {
            inner_.Interface().AddEditText(dialog, item, text, width, height);
        }
        void PlaceFirst(VWSdk::DialogId dialog, int32_t item) override {
            inner_.Interface().PlaceFirst(dialog, item);
        }
        void PlaceBelow(VWSdk::DialogId dialog, int32_t item, int32_t above) override {
            inner_.Interface().PlaceBelow(dialog, item, above);
        }
        int32_t RunModalDialog(VWSdk::DialogId dialog, const VWSdk::DialogEventHandler& handler) override;
        std::string GetItemText(VWSdk::DialogId dialog, int32_t item) override {
            return inner_.Interface().GetItemText(dialog, item);
        }
        void ShowMessageBar(const std::string& text) override { inner_.Interface().ShowMessageBar(text); }

    private:
        VWSdk::IHost& inner_;
        std::function<void()> around_dialog_;
    };

    VWSdk::IHost& inner_;
    ReportingInterface interface_;
};

}  // namespace RGSyncHeadless
