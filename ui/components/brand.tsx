import './brand.css';

const logoUrl = `${import.meta.env.BASE_URL}logo.svg`;

export function Brand() {
  return (
    <div className="brand">
      <img className="brand__logo" src={logoUrl} alt="" width={34} height={34} />
      <div className="brand__words">
        <span className="brand__name">VORLANE</span>
        <span className="brand__tagline">SERVER STUDIO</span>
      </div>
    </div>
  );
}
