#pragma once
// What a command takes and answers, named once by the module that serves it: its arguments'
// form and its answer's type. The interface's contract (tools/contract) is written from
// these entries and the record tables of the types they name.
//
//   inline constexpr auto media_contract = std::tuple{
//       hub::command<hub::InRequest<InspectRequest>, MediaInspectionReport>("zelvo_media_inspect"),
//   };
#include <cstddef>
#include <string_view>

namespace zelvo::hub {

// The arguments are one object under the key `request`: { request: T }.
template <class T>
struct InRequest {
    using InRequestOf = T;
};

// Args `void`: the command takes no arguments. Any other record: its fields are the call's keys.

// A command answered with raw bytes instead of JSON.
struct RawBytes {};

template <class Args, class Answer>
struct CommandContract {
    using ArgsType = Args;
    using AnswerType = Answer;
    std::string_view name;
};

template <class Args, class Answer>
constexpr CommandContract<Args, Answer> command(std::string_view name) {
    return {name};
}

}  // namespace zelvo::hub
