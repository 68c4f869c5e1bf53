// What the code generated from a stored layout binds its events through: the
// form's handlers by name, and the layout's connections as names.
#pragma once

#include <string_view>

#include "vcl/StdCtrls.h"

namespace vcl {

template <class Form>
struct THandler {
    std::u16string_view name;
    void (Form::*method)(TObject* Sender);
};

struct TConnection {
    std::u16string_view sender;   // a component of the form, by Name
    std::u16string_view handler;  // a name in the form's handler table
};

// Sets each sender's OnClick to the named handler of form. A name that is
// not in the table, or a sender that is not a button of the form, is a
// fault of the layout and throws.
template <class Form, std::size_t H, std::size_t C>
void BindClicks(Form& form, const THandler<Form> (&handlers)[H], const TConnection (&connections)[C]) {
    for (const TConnection& connection : connections) {
        auto* button = dynamic_cast<TButton*>(form.FindComponent(connection.sender));
        const THandler<Form>* found = nullptr;
        for (const THandler<Form>& handler : handlers)
            if (handler.name == connection.handler) found = &handler;
        if (!button || !found)
            throw Exception(u"The layout connects " + String(connection.sender) + u" to " + String(connection.handler) +
                            u", which the form does not have");
        button->OnClick = [&form, method = found->method](TObject* Sender) { (form.*method)(Sender); };
    }
}

}  // namespace vcl
