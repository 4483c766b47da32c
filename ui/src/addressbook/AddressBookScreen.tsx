// The address-book view; its groups and entries are built with the address book.
export default function AddressBookScreen() {
  return (
    <div className="mx-auto max-w-[72rem]" data-testid="addressbook">
      <h1 className="text-xl font-semibold text-slate-50">주소록</h1>
    </div>
  );
}
