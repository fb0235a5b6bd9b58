#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

// One image sent along with a page; the page refers to it as "cid:<key>".
struct PreviewReplyAttachment {
    std::string data;
    std::string contentType;
};

enum class PreviewStringEncoding { utf8 };

struct PreviewContentSize {
    double width = 0;
    double height = 0;
};

// What a previewer answers for one file: the kind and size of the page, and the step that makes it.
// The host calls createData() when it wants the page; only then is anything read, and the step fills
// in attachments, encoding and title as it succeeds. A step that fails leaves all three unset.
struct PreviewReply {
    using DataCreation = std::function<std::string(PreviewReply&)>;

    std::string contentType;
    PreviewContentSize contentSize;
    DataCreation dataCreation;

    std::optional<std::map<std::string, PreviewReplyAttachment>> attachments;
    std::optional<PreviewStringEncoding> stringEncoding;
    std::optional<std::string> title;

    // Runs the data-creation step on this reply and returns the page's bytes; its failure passes
    // unchanged.
    std::string createData() { return dataCreation(*this); }
};
