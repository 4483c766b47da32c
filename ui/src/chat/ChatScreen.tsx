// The session's full chat view; the message list and composer are built with the chat panels.
export default function ChatScreen() {
  return (
    <div className="mx-auto max-w-[72rem]" data-testid="chat">
      <h1 className="text-xl font-semibold text-slate-50">채팅</h1>
    </div>
  );
}
